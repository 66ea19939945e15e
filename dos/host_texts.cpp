// The texts' heap of the host builds: the host's own, in which a text stays
// where it is made. The host's memory running out is the new-handler's, as
// for `new`.
#include <cstdlib>
#include <new>

#include "dos/text_heap.hpp"

namespace dos {

extern const bool texts_move = false;

char* ResizeText(TextOwner& owner, std::size_t n, CarriedViews*) {
  for (;;) {
    if (void* grown = std::realloc(owner.data, n)) return static_cast<char*>(grown);
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) std::abort();
    handler();
  }
}

void ReleaseText(TextOwner& owner) { std::free(owner.data); }

}  // namespace dos
