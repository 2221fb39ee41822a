#include "ui/icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QtMath>

#include <array>
#include <span>
#include <utility>

namespace {

// Our own pictures are drawn in a 48 x 48 box and scaled to the size asked
// for, so they stay sharp at any size and on any screen.
constexpr qreal kBox = 48;
constexpr qreal kStroke = 3;

enum class Glyph {
    Neutral,
    NewDocument,
    Open,
    Save,
    SaveAs,
    Delete,
    Connected,
    Disconnected,
    Read,
    ReadAll,
    Write,
    WriteAll,
    Exit,
    CloudResync,
    Restart,
    Board,
    Gear,
    Network,
    User,
    Input,
    Inputs,
    Output,
    Outputs,
    Camera,
    Receiver,
    Channel,
    EventLines,
    Section,
};

// The colours of one picture: outlines, soft fills, the amethyst accent and
// the paper of documents and labels.
struct Ink {
    QColor line;
    QColor fill;
    QColor accent;
    QColor paper;
};

Ink InkFor(QIcon::Mode mode) {
    switch (mode) {
        case QIcon::Disabled:
            return {QColor(0xA3, 0x99, 0xAE), QColor(0xEE, 0xEA, 0xF2), QColor(0xBF, 0xB6, 0xC9),
                    QColor(0xF8, 0xF6, 0xFA)};
        // Drawn on the purple selection: light lines, see-through fills.
        case QIcon::Selected:
            return {Qt::white, QColor(255, 255, 255, 70), QColor(0xE8, 0xDA, 0xF7), QColor(255, 255, 255, 110)};
        case QIcon::Normal:
        case QIcon::Active: break;
    }
    return {QColor(0x55, 0x2B, 0x87), QColor(0xE6, 0xDA, 0xF4), QColor(0x8B, 0x57, 0xC7), Qt::white};
}

QPen Stroke(const QColor& c, qreal width = kStroke) {
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void Shape(QPainter& p, const QPainterPath& path, const QColor& fill, const QColor& line) {
    p.setBrush(fill);
    p.setPen(Stroke(line));
    p.drawPath(path);
}

void Polyline(QPainter& p, std::initializer_list<QPointF> points, const QColor& c, qreal width = kStroke) {
    p.setPen(Stroke(c, width));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(points.begin(), int(points.size()));
}

QPainterPath Page() {
    QPainterPath page;
    page.moveTo(11, 5);
    page.lineTo(29, 5);
    page.lineTo(37, 13);
    page.lineTo(37, 43);
    page.lineTo(11, 43);
    page.closeSubpath();
    return page;
}

void DrawPage(QPainter& p, const Ink& ink) {
    Shape(p, Page(), ink.paper, ink.line);
    Polyline(p, {{29, 5}, {29, 13}, {37, 13}}, ink.line);
}

void DrawFloppy(QPainter& p, const Ink& ink) {
    QPainterPath body;
    body.moveTo(7, 7);
    body.lineTo(35, 7);
    body.lineTo(41, 13);
    body.lineTo(41, 41);
    body.lineTo(7, 41);
    body.closeSubpath();
    Shape(p, body, ink.line, ink.line);
    p.setPen(Qt::NoPen);
    p.setBrush(ink.paper);
    p.drawRect(QRectF(14, 7, 18, 11));
    p.drawRoundedRect(QRectF(13, 25, 22, 16), 1.5, 1.5);
    p.setBrush(ink.line);
    p.drawRect(QRectF(26, 9, 3.5, 7));
    Polyline(p, {{17, 30.5}, {31, 30.5}}, ink.accent, 2.5);
    Polyline(p, {{17, 35.5}, {31, 35.5}}, ink.accent, 2.5);
}

void DrawTray(QPainter& p, const Ink& ink) {
    QPainterPath tray;
    tray.moveTo(7, 30);
    tray.lineTo(7, 41);
    tray.lineTo(41, 41);
    tray.lineTo(41, 30);
    Shape(p, tray, ink.fill, ink.line);
}

// An arrow along the vertical middle with `heads` chevrons, pointing down
// into the tray or up out of it.
void DrawTrayArrow(QPainter& p, const Ink& ink, bool down, int heads) {
    DrawTray(p, ink);
    const qreal from = down ? 4 : 33;
    const qreal to = down ? 33 : 5;
    const qreal dir = down ? 1 : -1;
    Polyline(p, {{24, from}, {24, to}}, ink.accent, 3.5);
    for (int h = 0; h < heads; ++h) {
        const qreal tip = to - dir * 8 * h;
        Polyline(p, {{15, tip - dir * 9}, {24, tip}, {33, tip - dir * 9}}, ink.accent, 3.5);
    }
}

void DrawPlugs(QPainter& p, const Ink& ink, bool joined) {
    const qreal gap = joined ? 0 : 8;
    const qreal plug = 8 - gap / 2;
    const qreal socket = 27 + gap / 2;
    Polyline(p, {{2, 24}, {plug, 24}}, ink.line);
    Polyline(p, {{socket + 13, 24}, {46, 24}}, ink.line);
    Polyline(p, {{plug + 14, 20}, {plug + 20, 20}}, ink.line);
    Polyline(p, {{plug + 14, 28}, {plug + 20, 28}}, ink.line);
    QPainterPath body;
    body.addRoundedRect(QRectF(plug, 16, 14, 16), 3, 3);
    Shape(p, body, ink.line, ink.line);
    QPainterPath hood;
    hood.addRoundedRect(QRectF(socket, 14, 13, 20), 3, 3);
    Shape(p, hood, ink.accent, ink.line);
    if (!joined) {
        Polyline(p, {{22, 9}, {26, 14}}, ink.accent, 2.5);
        Polyline(p, {{26, 34}, {22, 39}}, ink.accent, 2.5);
    }
}

// A circular arc around `centre` with an arrow head at its end; angles in
// degrees, counter-clockwise from three o'clock.
void DrawArcArrow(QPainter& p, const QPointF& centre, qreal radius, qreal start, qreal sweep, const QColor& c,
                  qreal width) {
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    arc.arcMoveTo(box, start);
    arc.arcTo(box, start, sweep);
    p.setPen(Stroke(c, width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);

    const qreal end = qDegreesToRadians(start + sweep);
    const QPointF tip(centre.x() + radius * qCos(end), centre.y() - radius * qSin(end));
    // Direction of travel at the end of the arc, in screen coordinates.
    const qreal turn = sweep < 0 ? -1 : 1;
    const QPointF along(-qSin(end) * turn, -qCos(end) * turn);
    const QPointF across(along.y(), -along.x());
    const qreal size = width * 1.6;
    QPainterPath head;
    head.moveTo(tip + along * size);
    head.lineTo(tip - along * size * 0.4 + across * size);
    head.lineTo(tip - along * size * 0.4 - across * size);
    head.closeSubpath();
    p.setPen(Stroke(c, width * 0.5));
    p.setBrush(c);
    p.drawPath(head);
}

void DrawPerson(QPainter& p, const Ink& ink) {
    QPainterPath shoulders;
    shoulders.moveTo(40, 43);
    shoulders.arcTo(QRectF(8, 27, 32, 32), 0, 180);
    shoulders.closeSubpath();
    Shape(p, shoulders, ink.fill, ink.line);
    QPainterPath head;
    head.addEllipse(QPointF(24, 15), 8.5, 8.5);
    Shape(p, head, ink.accent, ink.line);
}

// A terminal block with one arrow (one line) or two (all the lines) going in
// from the left or out to the right.
void DrawBoxArrows(QPainter& p, const Ink& ink, bool in, bool group) {
    QPainterPath box;
    box.addRoundedRect(in ? QRectF(24, 6, 18, 36) : QRectF(6, 6, 18, 36), 3, 3);
    Shape(p, box, ink.fill, ink.line);
    const qreal from = in ? 4 : 16;
    const qreal to = in ? 33 : 44;
    const qreal head = group ? 6 : 8;
    const std::array<qreal, 2> rows = group ? std::array<qreal, 2>{16, 32} : std::array<qreal, 2>{24, 24};
    for (const qreal y : std::span(rows).first(group ? 2 : 1)) {
        Polyline(p, {{from, y}, {to, y}}, ink.accent, 3.5);
        Polyline(p, {{to - head, y - head}, {to, y}, {to - head, y + head}}, ink.accent, 3.5);
    }
}

void DrawGlyph(QPainter& p, Glyph g, const Ink& ink) {
    switch (g) {
        case Glyph::Neutral: {
            QPainterPath tile;
            tile.addRoundedRect(QRectF(10, 10, 28, 28), 6, 6);
            Shape(p, tile, ink.fill, ink.line);
            return;
        }
        case Glyph::NewDocument: {
            DrawPage(p, ink);
            p.setPen(Qt::NoPen);
            p.setBrush(ink.accent);
            p.drawEllipse(QPointF(35, 35), 9.5, 9.5);
            Polyline(p, {{35, 30}, {35, 40}}, ink.paper);
            Polyline(p, {{30, 35}, {40, 35}}, ink.paper);
            return;
        }
        case Glyph::Open: {
            QPainterPath back;
            back.moveTo(5, 40);
            back.lineTo(5, 9);
            back.lineTo(18, 9);
            back.lineTo(22, 13);
            back.lineTo(39, 13);
            back.lineTo(39, 20);
            Shape(p, back, ink.fill, ink.line);
            QPainterPath flap;
            flap.moveTo(5, 40);
            flap.lineTo(12, 20);
            flap.lineTo(44, 20);
            flap.lineTo(37, 40);
            flap.closeSubpath();
            Shape(p, flap, ink.accent, ink.line);
            return;
        }
        case Glyph::Save: DrawFloppy(p, ink); return;
        case Glyph::SaveAs: {
            p.save();
            p.scale(0.8, 0.8);
            DrawFloppy(p, ink);
            p.restore();
            p.save();
            p.translate(33, 34);
            p.rotate(-45);
            QPainterPath pencil;
            pencil.addRect(QRectF(-13, -4, 19, 8));
            Shape(p, pencil, ink.accent, ink.line);
            QPainterPath tip;
            tip.moveTo(6, -4);
            tip.lineTo(13, 0);
            tip.lineTo(6, 4);
            tip.closeSubpath();
            Shape(p, tip, ink.paper, ink.line);
            p.restore();
            return;
        }
        case Glyph::Delete: {
            QPainterPath can;
            can.moveTo(12, 14);
            can.lineTo(15, 42);
            can.lineTo(33, 42);
            can.lineTo(36, 14);
            Shape(p, can, ink.fill, ink.line);
            Polyline(p, {{8, 13}, {40, 13}}, ink.line);
            Polyline(p, {{19, 12}, {19, 7}, {29, 7}, {29, 12}}, ink.line);
            for (const qreal x : {19.5, 24.0, 28.5}) Polyline(p, {{x, 19}, {x, 36}}, ink.accent, 2.5);
            return;
        }
        case Glyph::Connected: DrawPlugs(p, ink, true); return;
        case Glyph::Disconnected: DrawPlugs(p, ink, false); return;
        case Glyph::Read: DrawTrayArrow(p, ink, true, 1); return;
        case Glyph::ReadAll: DrawTrayArrow(p, ink, true, 2); return;
        case Glyph::Write: DrawTrayArrow(p, ink, false, 1); return;
        case Glyph::WriteAll: DrawTrayArrow(p, ink, false, 2); return;
        case Glyph::Exit: {
            QPainterPath door;
            door.moveTo(27, 8);
            door.lineTo(9, 8);
            door.lineTo(9, 40);
            door.lineTo(27, 40);
            Shape(p, door, ink.fill, ink.line);
            Polyline(p, {{18, 24}, {42, 24}}, ink.accent, 3.5);
            Polyline(p, {{34, 16}, {42, 24}, {34, 32}}, ink.accent, 3.5);
            return;
        }
        case Glyph::CloudResync: {
            QPainterPath cloud;
            cloud.setFillRule(Qt::WindingFill);
            cloud.addEllipse(QPointF(13, 29), 9, 9);
            cloud.addEllipse(QPointF(24, 19), 12, 12);
            cloud.addEllipse(QPointF(35, 28), 10, 10);
            cloud.addRoundedRect(QRectF(13, 24, 22, 14), 2, 2);
            Shape(p, cloud.simplified(), ink.fill, ink.line);
            DrawArcArrow(p, QPointF(24, 27), 7, 150, -130, ink.accent, 2.5);
            DrawArcArrow(p, QPointF(24, 27), 7, -30, -130, ink.accent, 2.5);
            return;
        }
        case Glyph::Restart: {
            DrawArcArrow(p, QPointF(24, 26), 15, 115, 290, ink.accent, 3.5);
            Polyline(p, {{24, 6}, {24, 24}}, ink.line, 3.5);
            return;
        }
        case Glyph::Board: {
            for (int i = 0; i < 4; ++i) {
                const qreal at = 16.5 + i * 5;
                Polyline(p, {{at, 5}, {at, 12}}, ink.line, 2.5);
                Polyline(p, {{at, 36}, {at, 43}}, ink.line, 2.5);
                Polyline(p, {{5, at}, {12, at}}, ink.line, 2.5);
                Polyline(p, {{36, at}, {43, at}}, ink.line, 2.5);
            }
            QPainterPath chip;
            chip.addRoundedRect(QRectF(12, 12, 24, 24), 3, 3);
            Shape(p, chip, ink.line, ink.line);
            p.setPen(Qt::NoPen);
            p.setBrush(ink.accent);
            p.drawRoundedRect(QRectF(18, 18, 12, 12), 1.5, 1.5);
            return;
        }
        case Glyph::Gear: {
            const QPointF centre(24, 24);
            for (int k = 0; k < 8; ++k) {
                const qreal a = qDegreesToRadians(k * 45.0);
                const QPointF dir(qCos(a), qSin(a));
                p.setPen(QPen(ink.line, 7, Qt::SolidLine, Qt::FlatCap));
                p.drawLine(centre + dir * 12, centre + dir * 20);
            }
            QPainterPath wheel;
            wheel.addEllipse(centre, 14, 14);
            wheel.addEllipse(centre, 5.5, 5.5);
            Shape(p, wheel, ink.accent, ink.line);
            return;
        }
        case Glyph::Network: {
            Polyline(p, {{24, 15}, {24, 24}}, ink.line);
            Polyline(p, {{12, 33}, {12, 24}, {36, 24}, {36, 33}}, ink.line);
            for (const QRectF r : {QRectF(16, 5, 16, 11), QRectF(4, 32, 16, 11), QRectF(28, 32, 16, 11)}) {
                QPainterPath node;
                node.addRoundedRect(r, 2, 2);
                Shape(p, node, ink.accent, ink.line);
            }
            return;
        }
        case Glyph::User: DrawPerson(p, ink); return;
        case Glyph::Input: DrawBoxArrows(p, ink, true, false); return;
        case Glyph::Inputs: DrawBoxArrows(p, ink, true, true); return;
        case Glyph::Output: DrawBoxArrows(p, ink, false, false); return;
        case Glyph::Outputs: DrawBoxArrows(p, ink, false, true); return;
        case Glyph::Camera: {
            QPainterPath body;
            body.addRoundedRect(QRectF(5, 14, 28, 21), 3, 3);
            Shape(p, body, ink.fill, ink.line);
            QPainterPath lens;
            lens.moveTo(33, 21);
            lens.lineTo(43, 15);
            lens.lineTo(43, 34);
            lens.lineTo(33, 28);
            lens.closeSubpath();
            Shape(p, lens, ink.accent, ink.line);
            p.setPen(Qt::NoPen);
            p.setBrush(ink.accent);
            p.drawEllipse(QPointF(12, 21), 2.5, 2.5);
            return;
        }
        case Glyph::Receiver: {
            Polyline(p, {{16, 44}, {24, 20}, {32, 44}}, ink.line);
            Polyline(p, {{19.5, 35}, {28.5, 35}}, ink.line);
            const QPointF top(24, 16);
            p.setPen(Stroke(ink.accent, 2.5));
            p.setBrush(Qt::NoBrush);
            for (const qreal r : {8.0, 14.0}) {
                const QRectF box(top.x() - r, top.y() - r, 2 * r, 2 * r);
                p.drawArc(box, -40 * 16, 80 * 16);
                p.drawArc(box, 140 * 16, 80 * 16);
            }
            QPainterPath mast;
            mast.addEllipse(top, 3.5, 3.5);
            Shape(p, mast, ink.accent, ink.line);
            return;
        }
        case Glyph::Channel: {
            Polyline(p, {{7, 17}, {39, 17}}, ink.line, 3.5);
            Polyline(p, {{31, 9}, {39, 17}, {31, 25}}, ink.line, 3.5);
            Polyline(p, {{41, 31}, {9, 31}}, ink.accent, 3.5);
            Polyline(p, {{17, 23}, {9, 31}, {17, 39}}, ink.accent, 3.5);
            return;
        }
        case Glyph::EventLines: {
            for (const qreal y : {12.0, 24.0, 36.0}) {
                p.setPen(Stroke(ink.line, 2));
                p.setBrush(ink.accent);
                p.drawEllipse(QPointF(10, y), 3.5, 3.5);
                Polyline(p, {{18, y}, {42, y}}, ink.line);
            }
            return;
        }
        case Glyph::Section: {
            DrawPage(p, ink);
            for (const qreal y : {21.0, 27.5, 34.0}) Polyline(p, {{17, y}, {y < 30 ? 31.0 : 26.0, y}}, ink.accent, 2.5);
            return;
        }
    }
}

// Draws one picture in the 48 x 48 box; a group of things shows two of them,
// one behind the other.
void DrawPicture(QPainter& p, Glyph g, bool group, const Ink& ink) {
    if (!group) {
        DrawGlyph(p, g, ink);
        return;
    }
    constexpr qreal kScale = 0.78;
    constexpr qreal kShift = kBox * (1 - kScale);
    p.save();
    p.translate(kShift, 0);
    p.scale(kScale, kScale);
    p.setOpacity(0.55);
    DrawGlyph(p, g, ink);
    p.restore();
    p.save();
    p.translate(0, kShift);
    p.scale(kScale, kScale);
    DrawGlyph(p, g, ink);
    p.restore();
}

class GlyphIconEngine final : public QIconEngine {
public:
    GlyphIconEngine(Glyph glyph, bool group) : glyph_(glyph), group_(group) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const qreal side = qMin(rect.width(), rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
        painter->scale(side / kBox, side / kBox);
        DrawPicture(*painter, glyph_, group_, InkFor(mode));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const QString cacheKey = QStringLiteral("dalv54/glyph/%1/%2/%3x%4/%5")
                                     .arg(int(glyph_))
                                     .arg(int(group_))
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(int(mode));
        QPixmap pm;
        if (QPixmapCache::find(cacheKey, &pm)) return pm;
        pm = QPixmap(size);
        pm.fill(Qt::transparent);
        {
            QPainter painter(&pm);
            paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        }
        QPixmapCache::insert(cacheKey, pm);
        return pm;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(glyph_, group_); }
    QString key() const override { return QStringLiteral("dalv54-glyph"); }

private:
    Glyph glyph_;
    bool group_;
};

// A theme icon shown at a size the theme only draws larger: many themes have
// 24 and 48 but not 32, and the 24 would be handed out for a 32 place.
class FittedIconEngine final : public QIconEngine {
public:
    explicit FittedIconEngine(QIcon source) : source_(std::move(source)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm = source_.pixmap(size, 1.0, mode, state);
        if (pm.width() < size.width() && pm.height() < size.height()) {
            pm = source_.pixmap(size * 2, 1.0, mode, state).scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        return pm;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return source_.availableSizes(mode, state);
    }
    QString iconName() override { return source_.name(); }
    QIconEngine* clone() const override { return new FittedIconEngine(source_); }
    QString key() const override { return QStringLiteral("dalv54-fitted"); }

private:
    QIcon source_;
};

// One image number: the freedesktop names to try in order, and our own
// picture when the icon theme has none of them at the size needed.
struct Picture {
    int index;
    std::array<const char*, 3> names;
    Glyph glyph;
    bool group = false;
};

const Picture kToolBar[] = {
    {0, {"document-new"}, Glyph::NewDocument},
    {1, {"document-open"}, Glyph::Open},
    {2, {"document-save"}, Glyph::Save},
    {3, {"document-save-as"}, Glyph::SaveAs},
    {4, {"edit-delete"}, Glyph::Delete},
    {5, {"network-connect", "network-wired"}, Glyph::Connected},
    {6, {"document-send", "go-top"}, Glyph::WriteAll},
    {7, {"document-import", "go-bottom"}, Glyph::ReadAll},
    {8, {"go-down"}, Glyph::Read},
    {10, {"go-up"}, Glyph::Write},
    {11, {"application-exit"}, Glyph::Exit},
    {16, {"network-disconnect", "network-wired-disconnected", "network-offline"}, Glyph::Disconnected},
    {17, {"view-refresh"}, Glyph::CloudResync},
    {18, {"system-reboot", "system-restart", "system-shutdown"}, Glyph::Restart},
};

const Picture kTree[] = {
    {0, {"computer"}, Glyph::Board},
    {1, {"preferences-system", "emblem-system"}, Glyph::Gear},
    {2, {"network-wired"}, Glyph::Network},
    {3, {"system-users"}, Glyph::User, true},
    {4, {"user-identity", "user-info"}, Glyph::User},
    {5, {"input-dialpad"}, Glyph::Inputs},
    {6, {"input-dialpad"}, Glyph::Input},
    {7, {"audio-speakers"}, Glyph::Outputs},
    {8, {"audio-speakers"}, Glyph::Output},
    {9, {"camera-web", "camera-video"}, Glyph::Camera, true},
    {10, {"camera-web", "camera-video"}, Glyph::Camera},
    {11, {"network-server"}, Glyph::Receiver},
    {12, {"network-transmit-receive"}, Glyph::Channel},
    {13, {"text-x-generic"}, Glyph::EventLines},
    {14, {"document-properties"}, Glyph::Section},
};

QIcon Lookup(std::span<const Picture> table, int index, int px) {
    for (const Picture& pic : table) {
        if (pic.index != index) continue;
        for (const char* name : pic.names) {
            if (!name) break;
            const QIcon themed = QIcon::fromTheme(QLatin1String(name));
            if (themed.isNull()) continue;
            if (themed.actualSize(QSize(px, px)).width() >= px) return themed;
            if (themed.actualSize(QSize(2 * px, 2 * px)).width() >= px) return QIcon(new FittedIconEngine(themed));
            // Only drawn smaller than its place: it would look lost next to
            // the others, so try the next name or our own picture.
        }
        return QIcon(new GlyphIconEngine(pic.glyph, pic.group));
    }
    return QIcon(new GlyphIconEngine(Glyph::Neutral, false));
}

}  // namespace

QIcon ToolBarImage(int index) { return Lookup(kToolBar, index, 48); }

QIcon TreeImage(int index) { return Lookup(kTree, index, 32); }
