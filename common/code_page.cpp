#include "common/code_page.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace vel {
namespace {
constexpr char kCodePage[] = "windows-1251";
}

QByteArray toWindows1251(QStringView text) {
    // An encoder that met an error keeps it, so a failed pass is redone one character at a time
    // with a fresh encoder each.
    QStringEncoder whole(kCodePage, QStringConverter::Flag::Stateless);
    QByteArray out = whole.encode(text);
    if (!whole.hasError() && out.size() == text.size()) return out;
    out.clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype len = pair ? 2 : 1;
        QStringEncoder one(kCodePage, QStringConverter::Flag::Stateless);
        const QByteArray b = one.encode(text.mid(i, len));
        out += (one.hasError() || b.size() != 1) ? QByteArray("?") : b;
        i += len - 1;
    }
    return out;
}

QString fromWindows1251(QByteArrayView bytes) {
    QStringDecoder decoder(kCodePage);
    return decoder.decode(bytes);
}

}  // namespace vel
