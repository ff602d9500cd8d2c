// NotificationPolicy without the toolkit: the GTK and the Windows shell keep the user's answer alike.
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "api/atomic_file.h"
#include "shell/notifications.h"

namespace ferrant::shell {

NotificationPolicy::NotificationPolicy(std::string choice_file, bool driven)
    : choice_file_(std::move(choice_file)), driven_(driven) {}

NotificationChoice NotificationPolicy::remembered() const {
  std::ifstream file(choice_file_, std::ios::binary);  // UTF-8 names: the manifest on Windows
  if (!file) return NotificationChoice::undecided;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  constexpr const char* kBlanks = " \t\r\n\v\f";
  std::size_t first = text.find_first_not_of(kBlanks);
  std::string_view choice;
  if (first != std::string::npos) choice = std::string_view(text).substr(first, text.find_last_not_of(kBlanks) + 1 - first);
  if (choice == "granted") return NotificationChoice::granted;
  if (choice == "denied") return NotificationChoice::denied;
  return NotificationChoice::undecided;
}

bool NotificationPolicy::take_question(bool again) {
  if (driven_) return false;
  if (!again && (asked_ || remembered() != NotificationChoice::undecided)) return false;
  asked_ = true;
  return true;
}

bool NotificationPolicy::remember(bool granted) const {
  api::AtomicFile file(choice_file_, 0600);  // its folder made private when missing
  if (!file.ok()) return false;
  file.write(granted ? "granted\n" : "denied\n");
  return static_cast<bool>(file.commit());
}

}  // namespace ferrant::shell
