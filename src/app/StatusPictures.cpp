/*
 * Draws every picture with QPainter on transparent pixmaps and hands them out as QIcons that are
 * drawn only once. Each picture is drawn in a fixed coordinate space (16 units, or 128 for the
 * application icon) and scaled, so every size is the same drawing. ForRow, Application and
 * SecureConnection keep function-local statics built on their first call, while ForToolbarItem
 * caches by object name and reuses three row pictures. The shared envelope and badge helpers make
 * the row and toolbar pictures look alike.
 */
#include "StatusPictures.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>
#include <functional>

namespace pictures {

namespace {

QPixmap canvas(int size)
{
    QPixmap pixmap(size, size);
    // The fill is needed because a new QPixmap's contents are undefined.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Two sizes per picture keep them crisp in the list and in the toolbar.
QIcon drawn(const std::function<void(QPainter&, qreal)>& draw)
{
    QIcon icon;
    // Each pass draws the same 16-unit picture scaled by 1 or 2, so the callbacks work in 16×16
    // coordinates only; the second argument is always 16.0.
    for (int size : {16, 32}) {
        QPixmap pixmap = canvas(size);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        draw(p, 16.0);
        // Painting is finished before the pixmap goes into the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// A rounded body and an open V-shaped flap whose tip sits at 55% of the height. For example, the
// list envelope (top 3.5, height 9.5) has its tip at y ≈ 8.7.
void envelope(QPainter& p, const QRectF& r, const QColor& fill)
{
    p.setPen(QPen(QColor(41, 62, 92), 1.2));
    p.setBrush(fill);
    p.drawRoundedRect(r, 1.2, 1.2);
    QPainterPath flap;
    flap.moveTo(r.left() + 0.5, r.top() + 0.5);
    flap.lineTo(r.center().x(), r.top() + r.height() * 0.55);
    flap.lineTo(r.right() - 0.5, r.top() + 0.5);
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
}

// A 7.5-unit circle in the lower right corner (8 to 15.5), where the status mark is drawn over the
// envelope.
void badge(QPainter& p, const QColor& colour)
{
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(colour);
    p.drawEllipse(QRectF(8, 8, 7.5, 7.5));
}

} // namespace

const QIcon& ForRow(recipients::RowPicture picture)
{
    using recipients::RowPicture;
    // Indexed by the enum's numeric value, so the order of the entries must match RowPicture's;
    // entry 0 stays empty for None.
    static const std::array<QIcon, 4> icons = {
        QIcon(),
        drawn([](QPainter& p, qreal) { envelope(p, QRectF(1, 3.5, 14, 9.5), QColor(255, 255, 255)); }),
        drawn([](QPainter& p, qreal) {
            // This envelope is smaller and moved up and to the left to leave the lower right
            // corner to the badge.
            envelope(p, QRectF(0.5, 2, 12.5, 9), QColor(230, 240, 232));
            badge(p, QColor(46, 158, 91));
            // A white tick on the green badge.
            p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(9.8, 11.8), QPointF(11.4, 13.4), QPointF(13.8, 10.2)}));
        }),
        drawn([](QPainter& p, qreal) {
            envelope(p, QRectF(0.5, 2, 12.5, 9), QColor(250, 232, 230));
            badge(p, QColor(200, 40, 40));
            // A white cross on the red badge.
            p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(10.2, 10.2), QPointF(13.3, 13.3));
            p.drawLine(QPointF(13.3, 10.2), QPointF(10.2, 13.3));
        }),
    };
    // A reference into the static array, valid for the rest of the program.
    return icons[size_t(picture)];
}

namespace {

QIcon drawApplication()
{
    QIcon icon;
    // Four sizes drawn in a 128-unit space. At 16 px the scale is 0.125, so the badge's 22-unit
    // radius becomes 2.75 px.
    for (int size : {16, 32, 64, 128}) {
        QPixmap pixmap = canvas(size);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 128.0, size / 128.0);
        const QColor ink(41, 62, 92);
        // Three envelopes from back to front: the two rear ones lighter, the front one white with
        // the dark outline and flap.
        p.setPen(QPen(QColor(61, 90, 128), 3));
        p.setBrush(QColor(159, 183, 217));
        p.drawRoundedRect(QRectF(22, 18, 92, 64), 6, 6);
        p.setBrush(QColor(207, 220, 238));
        p.drawRoundedRect(QRectF(14, 30, 96, 68), 6, 6);
        p.setPen(QPen(ink, 4));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(6, 44, 100, 70), 7, 7);
        p.drawPolyline(QPolygonF({QPointF(8, 48), QPointF(56, 84), QPointF(104, 48)}));
        p.setPen(QPen(Qt::white, 4));
        p.setBrush(QColor(46, 158, 91));
        // A green badge with a white tick overlaps the front envelope's lower right corner.
        p.drawEllipse(QPointF(98, 100), 22, 22);
        p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(87, 100), QPointF(95, 108), QPointF(110, 92)}));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon drawToolbarItem(const QString& objectName)
{
    using recipients::RowPicture;
    // Send, Cancel and Reset reuse the row pictures, the other known names are drawn here, and any
    // other name gets an empty icon.
    if (objectName == u"ToolbarItem_Send")
        return ForRow(RowPicture::IconSent);
    if (objectName == u"ToolbarItem_Cancel")
        return ForRow(RowPicture::IconStop);
    if (objectName == u"ToolbarItem_Reset")
        return ForRow(RowPicture::IconRecipient);
    if (objectName == u"ToolbarItem_Find")
        return drawn([](QPainter& p, qreal) {
            p.setPen(QPen(QColor(41, 62, 92), 1.6));
            p.setBrush(QColor(220, 232, 246));
            p.drawEllipse(QRectF(2, 2, 8.5, 8.5));
            p.setPen(QPen(QColor(41, 62, 92), 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
        });
    if (objectName == u"ToolbarItem_Print")
        return drawn([](QPainter& p, qreal) {
            p.setPen(QPen(QColor(41, 62, 92), 1.2));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4, 1.5, 8, 5));
            p.setBrush(QColor(190, 200, 214));
            p.drawRoundedRect(QRectF(1.5, 6, 13, 6), 1, 1);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4, 10, 8, 4.5));
        });
    if (objectName == u"ToolbarItem_Import")
        return drawn([](QPainter& p, qreal) {
            envelope(p, QRectF(1, 5, 11, 8.5), Qt::white);
            p.setPen(QPen(QColor(46, 110, 180), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(QPointF(12.5, 1.5), QPointF(12.5, 8));
            p.drawPolyline(QPolygonF({QPointF(10, 5.8), QPointF(12.5, 8.3), QPointF(15, 5.8)}));
        });
    if (objectName == u"ToolbarItem_Preferences")
        return drawn([](QPainter& p, qreal) {
            p.setPen(QPen(QColor(41, 62, 92), 1.2));
            // Three slider lines, each with its knob at a different position.
            for (qreal y : {4.0, 8.0, 12.0})
                p.drawLine(QPointF(2, y), QPointF(14, y));
            p.setBrush(QColor(220, 232, 246));
            p.drawEllipse(QPointF(5, 4), 1.8, 1.8);
            p.drawEllipse(QPointF(11, 8), 1.8, 1.8);
            p.drawEllipse(QPointF(7, 12), 1.8, 1.8);
        });
    return {};
}

} // namespace

// Drawn once per application: every window shows the same pictures, and
// drawing them took longer than building some of its tabs.
const QIcon& Application()
{
    // A function-local static is initialised once, on first use.
    static const QIcon icon = drawApplication();
    return icon;
}

QIcon ForToolbarItem(const QString& objectName)
{
    // Caches by object name, including the empty icons of unknown names, so each name is drawn at
    // most once; the returned QIcon is an implicitly shared copy.
    static QHash<QString, QIcon> icons;
    auto found = icons.constFind(objectName);
    if (found == icons.cend())
        found = icons.insert(objectName, drawToolbarItem(objectName));
    return *found;
}

const QIcon& SecureConnection()
{
    // A 180° arc (Qt counts angles in sixteenths of a degree) forms the shackle, its two short
    // legs lead into the gold body, and a dot marks the keyhole.
    static const QIcon icon = drawn([](QPainter& p, qreal) {
        p.setPen(QPen(QColor(41, 62, 92), 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
        p.drawLine(QPointF(4.5, 6), QPointF(4.5, 7.5));
        p.drawLine(QPointF(11.5, 6), QPointF(11.5, 7.5));
        p.setPen(QPen(QColor(41, 62, 92), 1.2));
        p.setBrush(QColor(226, 178, 62));
        p.drawRoundedRect(QRectF(2.5, 7, 11, 8), 1.2, 1.2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(41, 62, 92));
        p.drawEllipse(QPointF(8, 10.5), 1.2, 1.2);
    });
    return icon;
}

} // namespace pictures
