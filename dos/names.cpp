#include "dos/names.hpp"

#include <algorithm>
#include <map>

namespace dos {

namespace {
constexpr std::size_t kAliasLead = 3, kAliasDigits = 4;
constexpr std::uint32_t kAliasRange = 36 * 36 * 36 * 36;

// Refused in a name that DOS shows: what the full-name rules refuse, and
// the blank, the wildcards and the separators besides.
bool Refused(char c) { return IsRefusedInFullName(c) || c == ' ' || c == '*' || c == '?' || IsSeparator(c); }

std::string Cleaned(std::string_view s) {
  std::string out;
  for (char c : s)
    if (!Refused(c) && c != '.') out.push_back(c);
  return UpperAscii(out);
}
}  // namespace

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

std::string AsDosReads(std::string_view component) {
  if (component.empty() || component[0] == '.') return std::string(component);
  std::size_t dot = component.find('.');
  std::string_view base = component.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  while (!ext.empty() && ext.back() == ' ') ext.remove_suffix(1);
  if (base.empty()) return std::string(component);
  std::string read(base);
  if (!ext.empty()) read.append(1, '.').append(ext);
  return read;
}

bool IsValid83(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > ShortForm::kBase || ext.size() > ShortForm::kExtension) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  auto ok = [](std::string_view part) {
    return std::none_of(part.begin(), part.end(), [](char c) { return Refused(c) || c == '.'; });
  };
  return ok(base) && ok(ext);
}

std::optional<std::string> FullNameForm(std::string_view name) {
  if (name.empty() || name[0] == '.') return std::nullopt;
  std::string out;
  ShortForm form;
  for (char c : name)
    if (IsRefusedInFullName(c) || IsSeparator(c) || !form.Add(UpperAscii(c), out)) return std::nullopt;
  return AsDosReads(out);
}

bool IsDeviceName(std::string_view name, std::string* device, Devices known) {
  static constexpr std::string_view kDevices[] = {"CON",  "NUL",  "AUX",  "PRN",  "COM1", "COM2",
                                                  "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  std::string base = UpperAscii(name.substr(0, name.find('.')));
  bool found = std::find(std::begin(kDevices), std::end(kDevices), base) != std::end(kDevices);
  if (!found && known == Devices::Windows) {
    if (base == "CONIN$" || base == "CONOUT$") base = "CON";
    const bool port = base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT"));
    const char digit = port ? base[3] : 0;
    found = base == "CON" || (digit >= '0' && digit <= '9') || digit == '\xB9' || digit == '\xB2' || digit == '\xB3';
  }
  if (found && device) *device = base;
  return found;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  auto fields = [](std::string_view s, bool wild) {
    std::size_t dot = s.find('.');
    std::string base(s.substr(0, dot));
    std::string ext(dot == std::string_view::npos ? "" : s.substr(dot + 1));
    auto pad = [wild](std::string f, std::size_t width) {
      if (wild) {
        std::size_t star = f.find('*');
        if (star != std::string::npos) f = f.substr(0, star) + std::string(width, '?');
      }
      f.resize(width, ' ');
      return f;
    };
    return pad(base, 8) + pad(ext, 3);
  };
  std::string p = fields(UpperAscii(pattern), true), n = fields(UpperAscii(name), false);
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (IsSeparator(c)) {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

std::vector<std::string> WithoutDots(const std::vector<std::string>& parts, std::size_t& up) {
  std::vector<std::string> kept;
  up = 0;
  for (const std::string& given : parts) {
    const std::string part = AsDosReads(given);
    if (part == ".") continue;
    if (part != "..")
      kept.push_back(part);
    else if (!kept.empty())
      kept.pop_back();
    else
      ++up;
  }
  return kept;
}

bool IsWild(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

std::string AliasOf(std::string_view host_name, int attempt) {
  // FNV-1a over the bytes of the whole name, case included (twins that
  // differ in case alone get aliases of their own), and then the attempt.
  std::uint32_t hash = 2166136261u;
  for (char c : host_name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  for (int i = 0; i < attempt; ++i) hash = (hash ^ 0xFFu) * 16777619u;
  std::string_view host = host_name;
  while (!host.empty() && host[0] == '.') host.remove_prefix(1);
  std::size_t dot = host.rfind('.');
  std::string base = Cleaned(host.substr(0, dot)).substr(0, kAliasLead);
  std::string ext = dot == std::string_view::npos ? "" : Cleaned(host.substr(dot + 1)).substr(0, 3);
  std::string digits(kAliasDigits, '0');
  hash %= kAliasRange;
  for (std::size_t i = kAliasDigits; i-- > 0; hash /= 36) digits[i] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[hash % 36];
  std::string alias = base + "~" + digits;
  return ext.empty() ? alias : alias + "." + ext;
}

std::optional<std::vector<std::string>> CaseForms(std::string_view name) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i)
    if ((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= 'A' && name[i] <= 'Z')) letters.push_back(i);
  if (letters.size() > static_cast<std::size_t>(kCaseFormLetters)) return std::nullopt;
  std::vector<std::string> forms;
  for (std::uint32_t flips = 1; flips < (1u << letters.size()); ++flips) {
    std::string form(name);
    for (std::size_t b = 0; b < letters.size(); ++b)
      if (flips & (1u << b)) form[letters[b]] = static_cast<char>(form[letters[b]] ^ 0x20);
    forms.push_back(std::move(form));
  }
  return forms;
}

std::vector<std::size_t> Answering(const std::vector<std::string>& listing, std::string_view component,
                                   const std::vector<std::string>& spellings, const std::vector<Aliases>* aliases) {
  std::vector<std::string_view> cases;
  bool shortened = false;
  for (const std::string& s : spellings) {
    cases.push_back(s);
    if (!SameIgnoringCase(s, component)) shortened = true;
  }
  if (cases.empty()) cases.push_back(component);
  const bool alias = !shortened && component.find('~') != std::string_view::npos;
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    bool answers =
        std::any_of(cases.begin(), cases.end(), [&](std::string_view s) { return SameIgnoringCase(s, listing[i]); });
    for (int k = 0; alias && !answers && k < kAliasAttempts; ++k)
      answers = (aliases ? (*aliases)[i][k] : AliasOf(listing[i], k)) == component;
    if (answers) found.push_back(i);
  }
  return found;
}

}  // namespace dos
