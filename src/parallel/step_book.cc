/*
 * Finds a step's entry by name; a duplicate or unknown name throws std::logic_error.
 */
#include "parallel/step_book.h"

#include <stdexcept>
#include <utility>

namespace quornavel {

void StepBook::add(std::string name, Entry entry) {
  // The name is copied, not moved, because the message below still needs it.
  if (!entries_.emplace(name, std::move(entry)).second) {
    throw std::logic_error("the step '" + name + "' is in the book twice");
  }
}

const StepBook::Entry& StepBook::entry(std::string_view name) const {
  const auto found = entries_.find(name);
  if (found == entries_.end()) {
    throw std::logic_error("no step '" + std::string(name) + "' in the book");
  }
  return found->second;
}

}  // namespace quornavel
