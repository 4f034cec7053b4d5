#pragma once

#include <string>

namespace platform {

enum class MessageButtons { Ok, YesNo };
enum class MessageIcon { Question, Exclamation };
enum class MessageAnswer { Ok, Yes, No };

// A message to the user, supplied by the program (a window of its own) or by a test. The title
// is the box's business: it shows the program's name.
class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    virtual MessageAnswer Show(const std::string& text, MessageButtons buttons,
                               MessageIcon icon) = 0;
};

} // namespace platform
