// DOS's own rules for names, shared by both implementations of the services.
#pragma once

#include <array>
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
// The components as DOS reads them, before any name is looked up: a "."
// is dropped, and a ".." drops itself and the component before it, whatever
// that names or whether it names anything (dir\missing\..\new and
// dir\file\..\new are both dir\new). `up` counts the ".." left with no
// component before them, each one directory up from where the path starts.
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
