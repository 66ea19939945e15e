// DOS's own rules for names, shared by both implementations of the services.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// The one change of case in DOS's names, and in the program's texts: a to
// z become A to Z, and every other byte, 128 to 255 included, stays.
constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string UpperAscii(std::string_view s);
bool SameIgnoringCase(std::string_view a, std::string_view b);

// Either of DOS's separators ends a component.
constexpr bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// What the full-name rules refuse in a name: the control characters and
// these eleven. Names that DOS shows refuse more (IsValid83).
inline constexpr std::string_view kRefusedInFullNames = "\"+,:;<=>[]|";
constexpr bool IsRefusedInFullName(char c) {
  return static_cast<unsigned char>(c) < 0x20 || kRefusedInFullNames.find(c) != std::string_view::npos;
}

// The 8.3 form of one component, made a character at a time as the
// full-name rules make it: eight characters at most before the dot; a ninth
// that comes before any dot opens the extension, with a dot put before it;
// the extension keeps its first three characters and drops the others.
class ShortForm {
 public:
  // Appends to `out` what `c` adds to the form; false at a second dot,
  // which the rules refuse (also after a dot put in).
  bool Add(char c, std::string& out) {
    if (c == '.') {
      if (dotted_) return false;
      dotted_ = true;
      out.push_back('.');
      return true;
    }
    if (!dotted_ && base_ == kBase) {
      dotted_ = true;
      out.push_back('.');
    }
    if (!dotted_) {
      ++base_;
      out.push_back(c);
    } else if (extension_ < kExtension) {
      ++extension_;
      out.push_back(c);
    }
    return true;
  }

  static constexpr std::uint8_t kBase = 8, kExtension = 3;

 private:
  std::uint8_t base_ = 0, extension_ = 0;
  bool dotted_ = false;
};

// A component as DOS reads it before it looks anything up: blanks at the
// end of its name or of its extension are no part of it, nor is the dot of
// an empty extension ("OUT.MM " and "OUT .MM" are OUT.MM, OUT. is OUT). A
// component that starts with a dot (., .., a dot file), or that this would
// leave empty, stands as it is.
std::string AsDosReads(std::string_view component);

// A name DOS accepts as it stands: 1-8 characters, an optional dot and 1-3
// more, none of them refused.
bool IsValid83(std::string_view name);
// The name that DOS reads for the form the full-name rules give a
// component (documents: DOCUMENT.S; "report  2024", whose form is
// "REPORT  .202": REPORT.202), or nothing where those rules refuse it.
std::optional<std::string> FullNameForm(std::string_view name);
// The character devices that DOS finds by name in any directory, matched
// on a name with its extension ignored, in any case: CON, NUL, AUX, PRN,
// COM1-COM4, LPT1-LPT3 and CLOCK$. Windows finds more: every COM and LPT
// with a digit (the code page's superscripts too), and the console's two
// halves CONIN$ and CONOUT$, which are CON. `device` gets the device's name.
enum class Devices : std::uint8_t { Dos, Windows };
bool IsDeviceName(std::string_view name, std::string* device = nullptr, Devices known = Devices::Dos);
// DOS wildcard matching of an 8.3 name (* fills its field, ? any character).
bool MatchesPattern(std::string_view pattern, std::string_view name);

// The components of a path, split at either separator, empty ones left out.
std::vector<std::string> SplitPath(std::string_view path);
// The components as DOS reads them, before any name is looked up: each one
// as AsDosReads reads it; then a "." is dropped, and a ".." drops itself and
// the component before it, whatever that names or whether it names anything
// (dir\missing\..\new and dir\file\..\new are both dir\new). `up` counts
// the ".." left with no component before them, each one directory up from
// where the path starts.
std::vector<std::string> WithoutDots(const std::vector<std::string>& parts, std::size_t& up);
bool IsWild(std::string_view name);

// The aliases of a host name that is no DOS name of its own: up to three
// leading characters of its base, a tilde, four base-36 digits of a hash of
// the whole name and the attempt, and up to three characters of its
// extension, all in the characters that DOS takes (documents.2024:
// DOC~P7OD.202). They depend on the name alone, never on what else the
// directory holds; an entry is shown under the first that reaches it alone,
// and each of them reaches it while no other entry answers to it.
inline constexpr int kAliasAttempts = 3;
std::string AliasOf(std::string_view host_name, int attempt = 0);

// The entries of a directory listing that a DOS component answers to when
// no entry is spelled exactly as asked: those spelled as a host spelling
// given for it in another case, and, unless that spelling is a long name
// that the full-name rules shortened, those it is an alias of.
// With no spellings given, the component itself is the spelling.
// Every spelling of a name that differs from it in the case of its letters
// a-z alone, itself left out; nothing for a name of more than
// kCaseFormLetters letters (2,048 forms at most).
inline constexpr int kCaseFormLetters = 11;
std::optional<std::vector<std::string>> CaseForms(std::string_view name);

// `aliases`, when given, holds the aliases of each entry of the listing.
using Aliases = std::array<std::string, kAliasAttempts>;
std::vector<std::size_t> Answering(const std::vector<std::string>& listing, std::string_view component,
                                   const std::vector<std::string>& spellings,
                                   const std::vector<Aliases>* aliases = nullptr);

}  // namespace dos
