#pragma once
// Where a user's command starts (a menu item, a button): an exception that leaves the command is shown in
// the default error box, captioned with the application title, and the program goes on.
#include <QString>
#include <exception>
#include <functional>

// Runs the command; false when an exception left it (and was shown).
bool RunAtCommandEdge(const std::function<void()>& command);

// The text shown for an exception that is not the program's own (out of memory, a library's error).
QString ForeignExceptionText(const std::exception& error);

// The text shown when the work on a file ran out of memory: it names the file and says that its content is
// not what failed.
QString OutOfMemoryMessage(const QString& file);

// A slot that runs the member function at the command edge, for connect().
template <typename T> auto AtCommandEdge(T* object, void (T::*method)())
{
    return [object, method] { RunAtCommandEdge([object, method] { (object->*method)(); }); };
}
