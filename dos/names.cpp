#include "dos/names.hpp"

#include <algorithm>
#include <map>

namespace dos {

namespace {
constexpr std::string_view kRefusedInNames = " \"*+,/:;<=>?[\\]|";
constexpr std::size_t kAliasLead = 3, kAliasDigits = 4;
constexpr std::uint32_t kAliasRange = 36 * 36 * 36 * 36;

bool Refused(char c) {
  return static_cast<unsigned char>(c) < 0x20 || kRefusedInNames.find(c) != std::string_view::npos;
}

std::string Cleaned(std::string_view s) {
  std::string out;
  for (char c : s)
    if (!Refused(c) && c != '.') out.push_back(c);
  return UpperAscii(out);
}
}  // namespace

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (up(a[i]) != up(b[i])) return false;
  return true;
}

bool IsValid83(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  auto ok = [](std::string_view part) {
    return std::none_of(part.begin(), part.end(), [](char c) { return Refused(c) || c == '.'; });
  };
  return ok(base) && ok(ext);
}

std::optional<std::string> FullNameForm(std::string_view name) {
  if (name.empty() || name[0] == '.') return std::nullopt;
  std::string out;
  std::size_t base = 0, ext = 0;
  bool dotted = false;
  for (char c : name) {
    if (Refused(c) && c != ' ' && c != '*' && c != '?') return std::nullopt;
    if (c == '/' || c == '\\') return std::nullopt;
    if (c == '.') {
      if (dotted) return std::nullopt;
      dotted = true;
      out.push_back('.');
      continue;
    }
    if (!dotted && base == 8) {
      dotted = true;
      out.push_back('.');
    }
    if (!dotted) {
      ++base;
      out.push_back(c);
    } else if (ext < 3) {
      ++ext;
      out.push_back(c);
    }
  }
  return UpperAscii(out);
}

bool IsDeviceName(std::string_view name, std::string* device) {
  static constexpr std::string_view kDevices[] = {"CON",  "NUL",  "AUX",  "PRN",  "COM1", "COM2",
                                                  "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  std::string base = UpperAscii(name.substr(0, name.find('.')));
  for (std::string_view d : kDevices)
    if (base == d) {
      if (device) *device = base;
      return true;
    }
  return false;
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
    if (c == '\\' || c == '/') {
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
  for (const std::string& part : parts) {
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
