#pragma once
// Desktop notifications without the toolkit: the user's remembered permission and the texts that
// the notification service gets.
#include <string>
#include <string_view>

namespace ferrant::shell {

enum class NotificationChoice { undecided, granted, denied };

// The page asks for the permission from its scan timer, which the web view refuses to prompt for
// without a user gesture; so the shell decides for the page: the user's remembered answer, else
// granted (alerts are what the app is for). The shell asks when the page says so (at the first
// alert, or from its button); a refusal takes effect at once and the page sees it from the next
// start on.
class NotificationPolicy {
 public:
  /// `choice_file` keeps the answer across starts; a `driven` app (under a test driver) never asks.
  NotificationPolicy(std::string choice_file, bool driven);

  /// The remembered answer; undecided when the file is missing or holds anything else.
  NotificationChoice remembered() const;
  /// Whether notifications are shown: always, unless the user refused.
  bool allowed() const { return remembered() != NotificationChoice::denied; }
  /// Whether the caller asks now: never when driven; with `again` always; else at most once per
  /// process, while undecided.
  bool take_question(bool again = false);
  /// Remembers the answer in a file only the user can read; false when it cannot be written.
  bool remember(bool granted) const;

 private:
  std::string choice_file_;
  bool driven_;
  bool asked_ = false;
};

struct NotificationText {
  std::string title;
  std::string body;
};

/// The page's title and body as the notification service gets them, whatever their content: valid
/// UTF-8 (bad bytes become U+FFFD); in the title, which services show as plain text but some read
/// as markup, control characters become blanks and < > & their full-width forms; in the body,
/// control characters but line breaks become blanks; in both the bidirectional controls go (they
/// could reorder a name and its figures); and, when the service reads the body as markup
/// (`body_markup`), the text is escaped so that it shows literally.
NotificationText notification_text(std::string_view title, std::string_view body, bool body_markup);

}  // namespace ferrant::shell
