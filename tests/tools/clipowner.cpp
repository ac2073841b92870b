// Owns the X clipboard for the poll tests, as another program would. One command per line on stdin:
// "text <base64>", "secret <base64>" (marked as a password), "image", "empty", "quit"; each is answered
// with "ok" once the clipboard holds it.

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

void apply(const QByteArray& line)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const int space = line.indexOf(' ');
    const QByteArray command = space < 0 ? line : line.left(space);
    const QString text = QString::fromUtf8(QByteArray::fromBase64(space < 0 ? QByteArray() : line.mid(space + 1)));
    if (command == "text") {
        clipboard->setText(text);
    } else if (command == "secret") {
        auto* data = new QMimeData;
        data->setText(text);
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
        clipboard->setMimeData(data);
    } else if (command == "image") {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        clipboard->setImage(image);
    } else if (command == "empty") {
        clipboard->clear();
    } else if (command == "quit") {
        QGuiApplication::quit();
        return;
    }
    std::printf("ok\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&pending, &input] {
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QGuiApplication::quit();
            return;
        }
        pending.append(buffer, int(n));
        for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            apply(pending.left(end));
            pending.remove(0, end + 1);
        }
    });
    return app.exec();
}
