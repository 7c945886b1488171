#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

namespace pelorin {

// The invitation link as a QR code: the text's UTF-8 bytes in 8-bit mode at error correction
// level M, one pixel per module, black on white, with no quiet zone of its own. None when the
// text cannot be encoded.
std::optional<QImage> qrImage(const QString& text);

// The code on white, scaled up without smoothing so every module stays a sharp square.
class PhoneInvitationQRCode : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 220;
    static constexpr int padding = 12;

    PhoneInvitationQRCode(QImage code, QWidget* parent = nullptr);

    const QImage& code() const { return code_; }
    QSize sizeHint() const override { return {side + 2 * padding, side + 2 * padding}; }

    static QString accessibleLabel();
    static QString accessibleHint();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage code_;
};

} // namespace pelorin
