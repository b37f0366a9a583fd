/*
 * Holds the table of symbols: for each name a theme icon name, which may be empty, and a function
 * that draws the shape on a 24 by 24 grid with y pointing down. The helpers at the top build paths
 * or put them on the painter, and the table's lambdas combine them. The painter must arrive with
 * its pen set to the symbol's colour and width, since stroke() and fill() both take their colour
 * from it. Some drawings cut shapes back out with clear(), which needs a target with an alpha
 * channel holding nothing but the symbol. symbolDrawing() and symbolNames() are the way in from
 * other code.
 */
#include "App/Widgets/SymbolDrawings.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <cmath>
#include <numbers>

namespace orvane {

namespace {

// Two strokes back from `tip`, against `direction`, 35° either side of it.
void arrowHead(QPainterPath &path, QPointF tip, QPointF direction, double length = 5) {
    // The direction may have any length except zero, which would divide by zero here.
    const double norm = std::hypot(direction.x(), direction.y());
    const QPointF unit = direction / norm;
    for (double sign : {1.0, -1.0}) {
        const double angle = sign * 35 * std::numbers::pi / 180;
        // The reversed direction turned by the angle. For a tip at (20, 12) pointing right with
        // length 5, the strokes end near (15.9, 9.1) and (15.9, 14.9).
        const QPointF back(-(unit.x() * std::cos(angle) - unit.y() * std::sin(angle)),
                           -(unit.x() * std::sin(angle) + unit.y() * std::cos(angle)));
        path.moveTo(tip);
        path.lineTo(tip + back * length);
    }
}

// Needs at least one point, as the first is read without a check. The path stays open unless the
// caller closes it.
QPainterPath polyline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    auto point = points.begin();
    path.moveTo(*point);
    for (++point; point != points.end(); ++point)
        path.lineTo(*point);
    return path;
}

void stroke(QPainter &painter, const QPainterPath &path) {
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void fill(QPainter &painter, const QPainterPath &path) {
    // Filled shapes take the pen's colour because the painter's brush is left empty for outlines.
    painter.fillPath(path, painter.pen().brush());
}

// Clears `path` and a margin of `margin` around it, so what is drawn next stands apart.
void clear(QPainter &painter, const QPainterPath &path, double margin = 0) {
    painter.save();
    // Clear mode sets the covered pixels to transparent, so black matters only as coverage, not as
    // a colour.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // Half of a stroke falls outside the outline, so the pen is twice the margin: a margin of 1.5
    // needs a width of 3.
    QPen pen(Qt::black, margin * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(margin > 0 ? pen : QPen(Qt::NoPen));
    painter.setBrush(Qt::black);
    painter.drawPath(path);
    painter.restore();
}

void dot(QPainter &painter, QPointF centre, double radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    fill(painter, path);
}

QPainterPath circle(QPointF centre, double radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath roundedRect(double x, double y, double width, double height, double radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, width, height), radius, radius);
    return path;
}

// The outline of a sheet with its top right corner cut off. For x 5.5, y 3 and width 13 the fold
// is 4.94, so the cut runs from (13.56, 3) to (18.5, 7.94).
QPainterPath page(double x, double y, double width, double height) {
    const double fold = width * 0.38;
    return polyline({{x, y}, {x + width - fold, y}, {x + width, y + fold}, {x + width, y + height}, {x, y + height},
                     {x, y}});
}

QPainterPath pageFold(double x, double y, double width) {
    // Must stay the same share of the width as in page(), or the fold's lines miss the ends of the
    // cut.
    const double fold = width * 0.38;
    return polyline({{x + width - fold, y}, {x + width - fold, y + fold}, {x + width, y + fold}});
}

QPainterPath bubble(QRectF body, bool tailLeft) {
    QPainterPath path;
    path.addRoundedRect(body, body.height() * 0.45, body.height() * 0.45);
    const double bottom = body.bottom();
    QPainterPath tail;
    if (tailLeft)
        tail = polyline({{body.left() + 2.5, bottom - 3}, {body.left() + 0.5, bottom + 3.5},
                         {body.left() + 7, bottom - 0.5}});
    else
        tail = polyline({{body.right() - 2.5, bottom - 3}, {body.right() - 0.5, bottom + 3.5},
                         {body.right() - 7, bottom - 0.5}});
    tail.closeSubpath();
    // Uniting the shapes drops the edges inside the overlap, so an outlined bubble has no line
    // between body and tail.
    return path.united(tail);
}

QPainterPath star(QPointF centre, double outer, double inner) {
    QPainterPath path;
    for (int point = 0; point < 10; ++point) {
        const double radius = point % 2 == 0 ? outer : inner;
        // Ten corners 36 degrees apart, starting straight up because y points down. Even corners
        // lie on the outer radius and odd ones on the inner: centre (12, 12.5) with outer 9.5
        // starts at (12, 3).
        const double angle = -std::numbers::pi / 2 + point * std::numbers::pi / 5;
        const QPointF corner(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        point == 0 ? path.moveTo(corner) : path.lineTo(corner);
    }
    path.closeSubpath();
    return path;
}

QPainterPath chevron(QPointF a, QPointF b, QPointF c) {
    return polyline({a, b, c});
}

QPainterPath camera() {
    QPainterPath path = roundedRect(2.5, 7, 13, 10, 2.5);
    // The lens starts at x 15.5, the right edge of the body (2.5 + 13), so the two touch.
    QPainterPath lens = polyline({{15.5, 10.5}, {21, 7.5}, {21, 16.5}, {15.5, 13.5}});
    lens.closeSubpath();
    path.addPath(lens);
    return path;
}

// A head circle above a shoulder arch that is left open at the bottom. With left 4.5, right 19.5,
// shoulders 13.5 and bottom 20.5, the arch rises from (4.5, 20.5) to its top at (12, 13.5) and
// comes down to (19.5, 20.5).
QPainterPath person(QPointF head, double headRadius, double left, double right, double shoulders, double bottom) {
    QPainterPath path = circle(head, headRadius);
    const double middle = (left + right) / 2;
    path.moveTo(left, bottom);
    path.cubicTo(left, shoulders + 1.5, middle - (right - left) * 0.25, shoulders, middle, shoulders);
    path.cubicTo(middle + (right - left) * 0.25, shoulders, right, shoulders + 1.5, right, bottom);
    return path;
}

// The two points must differ, since their difference gives the head its direction.
QPainterPath arrowLine(QPointF from, QPointF to) {
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    arrowHead(path, to, to - from);
    return path;
}

void bubblePair(QPainter &painter, bool filled) {
    const QPainterPath back = bubble(QRectF(9, 3, 13, 9.5), false);
    const QPainterPath front = bubble(QRectF(2, 8.5, 14, 10), true);
    filled ? fill(painter, back) : stroke(painter, back);
    // The back bubble has to be drawn first, then cut away where the front one goes. Filled
    // bubbles share one colour and would merge without the 1.5 gap; outlined ones only need the
    // lines behind the front cleared.
    clear(painter, front, filled ? 1.5 : 0);
    filled ? fill(painter, front) : stroke(painter, front);
}

const QHash<QString, SymbolDrawing> &drawings() {
    // Built on the first call and not changed afterwards, which is what lets symbolDrawing() hand
    // out pointers into it.
    static const QHash<QString, SymbolDrawing> table{
        {"arrow.clockwise", {"view-refresh", [](QPainter &p) {
             QPainterPath path;
             const QRectF ring(5, 5.5, 14, 14);
             path.arcMoveTo(ring, 60);
             // Qt's arc angles grow anticlockwise, so -300 sweeps clockwise from 60 degrees and
             // ends at -240, which is 120.
             path.arcTo(ring, 60, -300);
             const double end = 120 * std::numbers::pi / 180;
             // (sin, cos) of the end angle is the clockwise tangent there: at 120 degrees about
             // (0.87, -0.5), right and up.
             arrowHead(path, path.currentPosition(), {std::sin(end), std::cos(end)}, 4.5);
             stroke(p, path);
         }}},
        {"arrow.right", {"go-next", [](QPainter &p) { stroke(p, arrowLine({4, 12}, {20, 12})); }}},
        {"arrow.up", {"go-up", [](QPainter &p) { stroke(p, arrowLine({12, 20}, {12, 4})); }}},
        {"arrow.up.right.square", {"go-jump", [](QPainter &p) {
             stroke(p, roundedRect(4, 4, 16, 16, 3.5));
             stroke(p, arrowLine({9, 15}, {15.5, 8.5}));
         }}},
        {"arrow.up.right.video", {"call-start", [](QPainter &p) {
             stroke(p, camera());
             QPainterPath arrow = arrowLine({6, 14.5}, {11, 9.5});
             stroke(p, arrow);
         }}},
        {"at", {"", [](QPainter &p) {
             QPainterPath path = circle({12, 12}, 3.5);
             path.moveTo(15.5, 8.5);
             path.lineTo(15.5, 13.5);
             path.cubicTo(15.5, 16.5, 20.5, 16.5, 20.5, 12);
             // The curve before ends at (20.5, 12), which is angle 0 on this circle, so arcTo()
             // adds no joining line. The 300 degree sweep stops at the lower right, leaving the
             // ring open.
             path.arcTo(QRectF(3.5, 3.5, 17, 17), 0, 300);
             stroke(p, path);
         }}},
        {"bubble.left", {"", [](QPainter &p) { stroke(p, bubble(QRectF(3, 4, 18, 13), true)); }}},
        {"bubble.left.and.bubble.right", {"internet-group-chat", [](QPainter &p) { bubblePair(p, false); }}},
        {"bubble.left.and.bubble.right.fill", {"internet-group-chat", [](QPainter &p) { bubblePair(p, true); }}},
        {"bubble.right", {"mail-reply-sender", [](QPainter &p) { stroke(p, bubble(QRectF(3, 4, 18, 13), false)); }}},
        {"chevron.down", {"go-down", [](QPainter &p) { stroke(p, chevron({6, 9}, {12, 15}, {18, 9})); }}},
        {"chevron.left", {"go-previous", [](QPainter &p) { stroke(p, chevron({15, 6}, {9, 12}, {15, 18})); }}},
        {"chevron.right", {"go-next", [](QPainter &p) { stroke(p, chevron({9, 6}, {15, 12}, {9, 18})); }}},
        {"chevron.up", {"go-up", [](QPainter &p) { stroke(p, chevron({6, 15}, {12, 9}, {18, 15})); }}},
        {"command", {"", [](QPainter &p) {
             QPainterPath path;
             for (QPointF corner : {QPointF(7, 7), QPointF(17, 7), QPointF(7, 17), QPointF(17, 17)})
                 path.addEllipse(corner, 2.5, 2.5);
             // The bars lie at 7 + 2.5 and 17 - 2.5, so their ends touch the sides of the corner
             // circles.
             for (double at : {9.5, 14.5}) {
                 path.moveTo(at, 7);
                 path.lineTo(at, 17);
                 path.moveTo(7, at);
                 path.lineTo(17, at);
             }
             stroke(p, path);
         }}},
        {"doc", {"text-x-generic", [](QPainter &p) {
             stroke(p, page(5.5, 3, 13, 18));
             stroke(p, pageFold(5.5, 3, 13));
         }}},
        {"doc.fill", {"text-x-generic", [](QPainter &p) {
             fill(p, page(5.5, 3, 13, 18));
             // The three fold points are filled as a triangle as well as stroked, so the whole
             // folded corner is taken out of the solid page.
             clear(p, pageFold(5.5, 3, 13), 0.6);
         }}},
        {"doc.on.doc", {"edit-copy", [](QPainter &p) {
             stroke(p, roundedRect(8.5, 3, 11, 14, 2));
             const QPainterPath front = roundedRect(4.5, 7, 11, 14, 2);
             // Removes the back sheet's lines where the front sheet covers them.
             clear(p, front);
             stroke(p, front);
         }}},
        {"ellipsis", {"view-more", [](QPainter &p) {
             for (double x : {5.5, 12.0, 18.5})
                 dot(p, {x, 12}, p.pen().widthF() * 0.9);
         }}},
        {"exclamationmark.circle", {"emblem-important", [](QPainter &p) {
             stroke(p, circle({12, 12}, 9));
             stroke(p, polyline({{12, 7}, {12, 13}}));
             dot(p, {12, 16.5}, 1.2);
         }}},
        {"exclamationmark.triangle", {"dialog-warning", [](QPainter &p) {
             QPainterPath triangle = polyline({{12, 3.5}, {21, 19.5}, {3, 19.5}});
             triangle.closeSubpath();
             stroke(p, triangle);
             stroke(p, polyline({{12, 9}, {12, 14}}));
             dot(p, {12, 16.8}, 1.2);
         }}},
        {"externaldrive.fill", {"drive-harddisk", [](QPainter &p) {
             fill(p, roundedRect(2.5, 7.5, 19, 9, 2.5));
             // A two-point line encloses no area, so the margin alone does the cutting: 0.8 makes
             // a slot 1.6 wide. The circle below needs no margin because its inside is cleared.
             clear(p, polyline({{5.5, 12}, {11, 12}}), 0.8);
             clear(p, circle({17.5, 12}, 1.2));
         }}},
        {"face.smiling", {"face-smile", [](QPainter &p) {
             stroke(p, circle({12, 12}, 9));
             dot(p, {9, 10}, 1.2);
             dot(p, {15, 10}, 1.2);
             QPainterPath smile;
             smile.moveTo(8, 14);
             // The control point at y 18 only pulls the curve; the lowest point of the smile is at
             // y 16.
             smile.quadTo(12, 18, 16, 14);
             stroke(p, smile);
         }}},
        {"gearshape", {"preferences-system", [](QPainter &p) {
             QPainterPath path = circle({12, 12}, 6.5);
             path.addPath(circle({12, 12}, 2.5));
             // Eight teeth, 45 degrees apart, each a line from the rim at radius 6.5 out to 9.5.
             // The first runs from (18.5, 12) to (21.5, 12).
             for (int tooth = 0; tooth < 8; ++tooth) {
                 const double angle = tooth * std::numbers::pi / 4;
                 path.moveTo(12 + 6.5 * std::cos(angle), 12 + 6.5 * std::sin(angle));
                 path.lineTo(12 + 9.5 * std::cos(angle), 12 + 9.5 * std::sin(angle));
             }
             stroke(p, path);
         }}},
        {"lock.shield", {"security-high", [](QPainter &p) {
             QPainterPath shield;
             shield.moveTo(12, 2.5);
             shield.cubicTo(15, 4.5, 18, 5, 20, 5);
             shield.lineTo(20, 11);
             shield.cubicTo(20, 16, 16.5, 19.5, 12, 21.5);
             shield.cubicTo(7.5, 19.5, 4, 16, 4, 11);
             shield.lineTo(4, 5);
             shield.cubicTo(6, 5, 9, 4.5, 12, 2.5);
             stroke(p, shield);
             fill(p, roundedRect(9, 11.5, 6, 5, 1));
             QPainterPath shackle;
             shackle.moveTo(10, 11.5);
             // arcTo() first draws a line up to the arc's start at (10, 10.5), then goes clockwise
             // over the top to (14, 10.5).
             shackle.arcTo(QRectF(10, 7.5, 4, 6), 180, -180);
             stroke(p, shackle);
         }}},
        {"magnifyingglass", {"edit-find", [](QPainter &p) {
             QPainterPath path = circle({10.5, 10.5}, 6.5);
             // At 45 degrees the rim of the glass is near (15.1, 15.1), so the handle starts right
             // at its edge.
             path.moveTo(15.2, 15.2);
             path.lineTo(20.5, 20.5);
             stroke(p, path);
         }}},
        {"number", {"", [](QPainter &p) {
             stroke(p, polyline({{9.5, 4}, {8, 20}}));
             stroke(p, polyline({{16, 4}, {14.5, 20}}));
             stroke(p, polyline({{5, 9}, {19.5, 9}}));
             stroke(p, polyline({{4.5, 15}, {19, 15}}));
         }}},
        {"paperclip", {"mail-attachment", [](QPainter &p) {
             // Turns the clip, described upright below, by 45 degrees about the grid's centre. The
             // transform is not undone afterwards, so the caller should not go on drawing in grid
             // coordinates with the same painter.
             p.translate(12, 12);
             p.rotate(45);
             p.translate(-12, -12);
             QPainterPath path;
             path.moveTo(14.5, 7);
             path.lineTo(14.5, 16);
             // Goes round the bottom from the right side to the left; the second arc goes over the
             // top from left to right, so the wire winds inwards.
             path.arcTo(QRectF(7.5, 12.5, 7, 7), 0, -180);
             path.lineTo(7.5, 6.5);
             path.arcTo(QRectF(7.5, 4, 5, 5), 180, -180);
             path.lineTo(12.5, 15);
             stroke(p, path);
         }}},
        {"pencil", {"document-edit", [](QPainter &p) {
             QPainterPath path = polyline({{5, 19}, {6, 15}, {16, 5}, {19, 8}, {9, 18}});
             path.closeSubpath();
             // Both ends of this line lie on the pencil's long edges, so it marks off the blunt
             // end.
             path.moveTo(14, 7);
             path.lineTo(17, 10);
             stroke(p, path);
         }}},
        {"person", {"avatar-default", [](QPainter &p) { stroke(p, person({12, 8}, 3.8, 4.5, 19.5, 13.5, 20.5)); }}},
        {"person.3", {"system-users", [](QPainter &p) {
             stroke(p, person({5.5, 9.5}, 2.2, 1.5, 9, 13.5, 18.5));
             stroke(p, person({18.5, 9.5}, 2.2, 15, 22.5, 13.5, 18.5));
             const QPainterPath middle = person({12, 8}, 3, 6, 18, 13, 20.5);
             // The middle figure comes last, and the cleared margin of 1.2 keeps the shoulders
             // beside it from running into it.
             clear(p, middle, 1.2);
             stroke(p, middle);
         }}},
        {"person.crop.circle", {"avatar-default", [](QPainter &p) {
             stroke(p, circle({12, 12}, 9.5));
             // The shoulders reach down to y 22, below the ring's lowest point at 21.5, so they
             // are clipped to it. The clip stays set on the painter after the drawing returns.
             p.setClipPath(circle({12, 12}, 9.5));
             stroke(p, person({12, 9.5}, 3.3, 6, 18, 14.5, 22));
         }}},
        {"photo.badge.exclamationmark", {"image-missing", [](QPainter &p) {
             stroke(p, roundedRect(2.5, 5, 15, 12, 2));
             stroke(p, polyline({{4, 15}, {8.5, 10.5}, {12, 14}, {13.8, 12.2}, {16, 14.5}}));
             dot(p, {12.8, 8.7}, 1.2);
             // Clears a larger disc than is filled next, 6.3 against 5, which leaves a gap of 1.3
             // between picture and badge.
             clear(p, circle({18.5, 16.5}, 6.3));
             fill(p, circle({18.5, 16.5}, 5));
             // The exclamation mark is cut out of the filled badge, because it could not be seen
             // in the badge's own colour.
             clear(p, polyline({{18.5, 13.8}, {18.5, 16.6}}), 0.75);
             clear(p, circle({18.5, 19}, 0.9));
         }}},
        {"plus", {"list-add", [](QPainter &p) {
             stroke(p, polyline({{12, 5}, {12, 19}}));
             stroke(p, polyline({{5, 12}, {19, 12}}));
         }}},
        {"rectangle.stack", {"view-paged", [](QPainter &p) {
             stroke(p, roundedRect(3.5, 9, 17, 11, 2.5));
             stroke(p, polyline({{5.5, 6.5}, {18.5, 6.5}}));
             stroke(p, polyline({{7.5, 4}, {16.5, 4}}));
         }}},
        {"return", {"", [](QPainter &p) {
             QPainterPath path = polyline({{19, 5}, {19, 13}, {5.5, 13}});
             arrowHead(path, {5.5, 13}, {-1, 0}, 4.5);
             stroke(p, path);
         }}},
        {"slash.circle", {"", [](QPainter &p) {
             stroke(p, circle({12, 12}, 9));
             stroke(p, polyline({{15, 7}, {9, 17}}));
         }}},
        {"sparkle", {"", [](QPainter &p) {
             QPainterPath path;
             path.moveTo(12, 2.5);
             // The control points sit close to the centre, which bends the four sides inwards
             // between the tips.
             path.quadTo(12.8, 11.2, 21.5, 12);
             path.quadTo(12.8, 12.8, 12, 21.5);
             path.quadTo(11.2, 12.8, 2.5, 12);
             path.quadTo(11.2, 11.2, 12, 2.5);
             fill(p, path);
         }}},
        {"square.and.pencil", {"document-new", [](QPainter &p) {
             // The outline stops at (12, 6) and (18, 12), leaving the upper right corner open for
             // the pencil.
             stroke(p, polyline({{12, 6}, {6.5, 6}, {4, 8.5}, {4, 17.5}, {6.5, 20}, {15.5, 20}, {18, 17.5}, {18, 12}}));
             QPainterPath pencil = polyline({{10, 14}, {10.6, 11.4}, {18, 4}, {20, 6}, {12.6, 13.4}});
             pencil.closeSubpath();
             stroke(p, pencil);
         }}},
        {"star", {"non-starred", [](QPainter &p) { stroke(p, star({12, 12.5}, 9.5, 4)); }}},
        {"star.fill", {"starred", [](QPainter &p) { fill(p, star({12, 12.5}, 9.5, 4)); }}},
        {"trash", {"user-trash", [](QPainter &p) {
             stroke(p, polyline({{4.5, 7}, {19.5, 7}}));
             stroke(p, polyline({{9.5, 7}, {9.5, 4.5}, {14.5, 4.5}, {14.5, 7}}));
             stroke(p, polyline({{6.5, 7}, {7.5, 20}, {16.5, 20}, {17.5, 7}}));
             stroke(p, polyline({{10.3, 10.5}, {10.3, 16.5}}));
             stroke(p, polyline({{13.7, 10.5}, {13.7, 16.5}}));
         }}},
        {"video", {"camera-video", [](QPainter &p) { stroke(p, camera()); }}},
        {"xmark", {"window-close", [](QPainter &p) {
             stroke(p, polyline({{6, 6}, {18, 18}}));
             stroke(p, polyline({{18, 6}, {6, 18}}));
         }}},
        {"xmark.circle.fill", {"window-close", [](QPainter &p) {
             fill(p, circle({12, 12}, 9.5));
             // Half the pen's width as margin makes the cut exactly as wide as a stroke would be:
             // 0.9 on each side for a pen of 1.8.
             clear(p, polyline({{8.5, 8.5}, {15.5, 15.5}}), p.pen().widthF() / 2);
             clear(p, polyline({{15.5, 8.5}, {8.5, 15.5}}), p.pen().widthF() / 2);
         }}},
    };
    return table;
}

} // namespace

// Returns null for an unknown name, otherwise a pointer into the static table, which the caller
// must not delete.
const SymbolDrawing *symbolDrawing(const QString &name) {
    const auto found = drawings().constFind(name);
    return found == drawings().constEnd() ? nullptr : &found.value();
}

QStringList symbolNames() {
    QStringList names = drawings().keys();
    // QHash gives its keys in no fixed order, so sorting makes the list the same on each call and
    // run.
    names.sort();
    return names;
}

} // namespace orvane
