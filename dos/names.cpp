#include "dos/names.hpp"

#include <algorithm>
#include <map>

namespace dos {

namespace {
constexpr std::string_view kRefusedInNames = " \"*+,/:;<=>?[\\]|";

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
  return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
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

std::vector<std::string> DirectoryNames::DosNames(const std::vector<std::string>& host_names) {
  std::vector<std::string> names(host_names.size());
  auto note = [&](const std::string& dos_name) {
    std::size_t tilde = dos_name.find('~');
    if (tilde == std::string::npos) return;
    int& highest = highest_[dos_name.substr(0, tilde)];
    highest = std::max(highest, std::atoi(dos_name.c_str() + tilde + 1));
  };
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (IsValid83(host_names[i])) {
      note(names[i] = UpperAscii(host_names[i]));
    } else if (auto known = alias_.find(host_names[i]); known != alias_.end()) {
      names[i] = known->second;
    } else {
      order.push_back(i);
    }
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return host_names[a] < host_names[b]; });
  for (std::size_t i : order) {
    std::string_view host = host_names[i];
    while (!host.empty() && host[0] == '.') host.remove_prefix(1);
    std::size_t dot = host.rfind('.');
    std::string base = Cleaned(host.substr(0, dot));
    std::string ext = dot == std::string_view::npos ? "" : Cleaned(host.substr(dot + 1)).substr(0, 3);
    std::string prefix = base.substr(0, 6);
    std::string number = "~" + std::to_string(++highest_[prefix]);
    std::string alias = base.substr(0, std::min(prefix.size(), 8 - number.size())) + number;
    names[i] = alias_[host_names[i]] = ext.empty() ? alias : alias + "." + ext;
  }
  return names;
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

bool IsWild(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

std::vector<std::string> TypedComponents(int argc, char** argv) {
  std::vector<std::string> typed;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word.size() >= 2 && word[1] == ':') word.remove_prefix(2);  // the drive is no component
    for (std::string& part : SplitPath(word))
      if (part != "." && part != "..") typed.push_back(std::move(part));
  }
  return typed;
}

Spellings TypedFor(const std::vector<std::string>& typed, const std::string& component) {
  Spellings spellings;
  std::string wanted = UpperAscii(component);
  for (const std::string& part : typed) {
    if (SameIgnoringCase(part, component))
      spellings.same.push_back(part);
    else if (FullNameForm(part) == wanted)
      spellings.longer.push_back(part);
  }
  return spellings;
}

}  // namespace dos
