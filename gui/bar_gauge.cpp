/*
 * Paints a horizontal bar whose filled length is the value's share of the minimum-to-maximum
 * range, scaled to the widget's width. setMinimum and setMaximum both recompute the cached span,
 * call the hook and reset the gauge. setValue clamps and goes through refresh, which asks for a
 * repaint only when the pixel length changes. paintEvent computes the length again itself instead
 * of reading barLength_.
 */
#include "gui/bar_gauge.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cstdint>

namespace gw {
namespace {

constexpr int kTextMargin = 4;
constexpr int kLighter = 150;

}  // namespace

// paintEvent fills the whole rectangle with the base colour first, so Qt need not erase the
// background before each paint.
BarGauge::BarGauge(QWidget* parent, QColor colour) : QWidget(parent), colour_(colour) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// In 64 bits: a range of millions of articles times a few hundred pixels overflows an int.
int BarGauge::LengthFor(int value) const {
    // A zero span counts as 1, so an empty range never divides by zero.
    const std::int64_t span = span_ == 0 ? 1 : span_;
    // With a width of 200, a minimum of 0, a span of 1000 and a value of 250, this gives 200 * 250
    // / 1000 = 50 pixels.
    const std::int64_t length = std::int64_t{width()} * (std::int64_t{value} - minimum_) / span;
    // An inverted range or a value outside it can give a negative length or one past the width;
    // the clamp keeps it between 0 and width().
    return static_cast<int>(std::clamp<std::int64_t>(length, 0, width()));
}

void BarGauge::setMinimum(int minimum) {
    minimum_ = minimum;
    // The difference is taken in 64 bits and clamped, because a minimum near INT_MIN and a maximum
    // near INT_MAX would overflow an int.
    span_ = static_cast<int>(
        std::clamp<std::int64_t>(std::int64_t{maximum_} - minimum_, INT32_MIN, INT32_MAX));
    paintHook();
    clear();
}

void BarGauge::setMaximum(int maximum) {
    maximum_ = maximum;
    // Goes through setMinimum, so a new maximum also recomputes the span and resets the gauge.
    setMinimum(minimum_);
}

void BarGauge::setValue(int value) {
    // The bounds are ordered first because std::clamp needs its low bound no higher than its high
    // bound, and the maximum may lie below the minimum.
    value_ = std::clamp(value, std::min(minimum_, maximum_), std::max(minimum_, maximum_));
    refresh();
}

void BarGauge::refresh() {
    // With an empty range the bar is left as it was.
    if (span_ == 0) return;
    const int length = LengthFor(value_);
    if (length == barLength_) return;
    barLength_ = length;
    update();
}

void BarGauge::clear() {
    value_ = minimum_;
    barLength_ = 0;
    update();
}

void BarGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect whole = rect();
    painter.fillRect(whole, palette().base());
    const int length = LengthFor(value_);
    if (length > 0) {
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, colour_.lighter(kLighter));
        shade.setColorAt(1, colour_);
        painter.fillRect(QRect(0, 0, length, height()), shade);
        painter.setPen(colour_.darker(kLighter));
        painter.drawLine(length, 0, length, height());
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(whole.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::Text));
    const QRect text = whole.adjusted(kTextMargin, 0, -kTextMargin, 0);
    painter.drawText(text, Qt::AlignCenter, QStringLiteral("%1 %2").arg(value_).arg(label));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QString::number(minimum_));
    painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter, QString::number(maximum_));
    paintHook();
}

}  // namespace gw
