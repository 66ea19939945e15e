// DOS's own rules for names, shared by both implementations of the services.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

std::string UpperAscii(std::string_view s);
bool SameIgnoringCase(std::string_view a, std::string_view b);

// A name DOS accepts as it stands: 1-8 characters, an optional dot and 1-3
// more, none of them refused.
bool IsValid83(std::string_view name);
// The form the full-name rules give a long name (documents: DOCUMENT.S),
// or nothing where those rules refuse it.
std::optional<std::string> FullNameForm(std::string_view name);
// The character devices of DOS, matched on a name with its extension ignored.
bool IsDeviceName(std::string_view name, std::string* device = nullptr);
// DOS wildcard matching of an 8.3 name (* fills its field, ? any character).
bool MatchesPattern(std::string_view pattern, std::string_view name);

// The components of a path, split at either separator, empty ones left out.
std::vector<std::string> SplitPath(std::string_view path);
bool IsWild(std::string_view name);

// The spellings that the user typed for one DOS component, in the order
// typed, out of the path components of the command-line words.
struct Spellings {
  std::vector<std::string> longer;  // long names that the full-name rules shortened to it
  std::vector<std::string> same;    // the component itself, in the case typed
};
// The path components of command-line words, drive letters and . and .. left out.
std::vector<std::string> TypedComponents(int argc, char** argv);
Spellings TypedFor(const std::vector<std::string>& typed, const std::string& component);

// DOS names of the entries of one directory: valid 8.3 names upper-cased,
// the others given aliases BASENA~N.EXT, N one more than the highest number
// used for that prefix, in byte order of the host names. An alias once given
// is kept, so a name stays the same while other entries come and go.
class DirectoryNames {
 public:
  std::vector<std::string> DosNames(const std::vector<std::string>& host_names);

 private:
  std::map<std::string, std::string> alias_;  // host name: its alias
  std::map<std::string, int> highest_;        // prefix: highest ~N used
};

}  // namespace dos
