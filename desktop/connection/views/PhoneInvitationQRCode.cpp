/*
 * Turns an invitation link into a one-pixel-per-module image and paints it large enough to scan.
 * qrImage does the encoding and reports failure as no image; the widget takes the finished image
 * and only scales it.
 */
#include "desktop/connection/views/PhoneInvitationQRCode.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace pelorin {

using namespace Qt::StringLiterals;

std::optional<QImage> qrImage(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    // Version 0 lets the library pick the smallest symbol that fits. It returns null when the data
    // is too long, and the deleter accepts that.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0)
        return std::nullopt;
    const int width = code->width;
    QImage image(width, width, QImage::Format_Grayscale8);
    for (int y = 0; y < width; ++y) {
        // Rows of a QImage are padded to four bytes, so each row's start is asked for and not
        // computed from the width.
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = (code->data[y * width + x] & 1) ? 0 : 255;  // the low bit marks a dark module
    }
    return image;
}

PhoneInvitationQRCode::PhoneInvitationQRCode(QImage code, QWidget* parent) : QWidget(parent), code_(std::move(code))
{
    setObjectName(u"phone.invitation.qr"_s);
    setFixedSize(sizeHint());
    setAccessibleName(accessibleLabel());
    setAccessibleDescription(accessibleHint());
}

QString PhoneInvitationQRCode::accessibleLabel()
{
    return u"Private phone pairing QR code"_s;
}

QString PhoneInvitationQRCode::accessibleHint()
{
    return u"Scan with your iPhone. If you can’t, open Private invitation link below to copy it."_s;
}

void PhoneInvitationQRCode::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The image has no quiet zone, so this white border of 12 pixels is the margin a scanner
    // needs.
    painter.fillRect(rect(), Qt::white);
    if (code_.isNull())
        return;
    // Scaled to fit, keeping its shape, without interpolation.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRectF box(padding, padding, side, side);
    // A 57-module code fills the 220-pixel box at about 3.86 pixels per module.
    const QSizeF fitted = QSizeF(code_.size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2,
                        fitted.width(), fitted.height());
    painter.drawImage(target, code_);
}

} // namespace pelorin
