#pragma once

// Copies of a sequence's entries for another schema object: each copy is
// linked to that object's context (made in it where the entry's class has a
// context-taking copy constructor).

#include <type_traits>
#include <vector>

struct soap;

namespace vorm {

template <class T>
std::vector<T> CopiesLinkedTo(struct soap* context, const std::vector<T>& source) {
  std::vector<T> copies;
  copies.reserve(source.size());
  for (const T& entry : source) {
    if constexpr (std::is_constructible_v<T, struct soap*, const T&>) {
      copies.emplace_back(context, entry);
    } else {
      copies.push_back(entry);
      copies.back().soap = context;
    }
  }
  return copies;
}

}  // namespace vorm
