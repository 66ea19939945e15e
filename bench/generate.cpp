// Writes a realistic answer file of about the given size, the same bytes
// for the same seed: entries of a header, several questions and answers
// (quotes, commas, lower-case keywords, leading spaces) and a rule line.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: varno-generate MEGABYTES FILE [SEED]\n");
    return 2;
  }
  const double megabytes = std::atof(argv[1]);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) return 1;
  std::mt19937_64 rng(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1989);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };

  const char* first[] = {"JOHN", "JANE", "ALEX", "SAM", "PAT", "CHRIS", "LEE", "MORGAN", "DANA", "ROBIN"};
  const char* last[] = {"DOE", "ROE", "SMITH", "O'BRIEN", "NGUYEN", "GARCIA", "MILLER", "KOWALSKI"};
  const char* questions[] = {"What is your favourite colour?",
                             "How did you hear of this board?",
                             "Which modem do you use?",
                             "Would you like to join the \"Friends\" list?",
                             "Your city, state?",
                             "Any comments for the sysop?"};
  const char* answers[] = {"Blue sky",
                           "From a friend, \"Sam\" at the club",
                           "2400 baud, Hayes compatible",
                           "yes",
                           "no",
                           "Springfield, IL",
                           "Keep up the good work!",
                           "",
                           "red, green and a little \"blue\"",
                           "Maybe later"};
  const std::size_t target = static_cast<std::size_t>(megabytes * 1e6);
  std::string entry;
  std::size_t written = 0;
  std::fputs("**********\r\n", out);
  while (written < target) {
    entry.clear();
    char header[96];
    std::snprintf(header, sizeof header, "%s: %s %s, %02zu-%02zu-89 (%02zu:%02zu)\r\n", pick(4) == 0 ? "from" : "From",
                  first[pick(10)], last[pick(8)], 1 + pick(12), 1 + pick(28), pick(24), pick(60));
    entry += header;
    for (std::size_t q = 2 + pick(4); q > 0; --q) {
      entry += questions[pick(6)];
      entry += "\r\n";
      entry += pick(3) == 0 ? "  " : "";
      entry += pick(5) == 0 ? "a: " : "A: ";
      entry += answers[pick(10)];
      entry += pick(6) == 0 ? "   \r\n" : "\r\n";
    }
    entry += pick(10) == 0 ? "   **********\r\n" : "**********\r\n";
    std::fwrite(entry.data(), 1, entry.size(), out);
    written += entry.size();
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
