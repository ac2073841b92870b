#include "processend.h"

#include <QCoreApplication>

namespace {

std::function<void(int)>& handler()
{
    static std::function<void(int)> current;
    return current;
}

} // namespace

void endProcess(int code)
{
    if (handler()) {
        handler()(code);
        return;
    }
    // Queued: the caller (a timer, a destructor) finishes before the loop ends.
    QMetaObject::invokeMethod(qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

void setProcessEndHandler(std::function<void(int)> replacement)
{
    handler() = std::move(replacement);
}
