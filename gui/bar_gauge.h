// BarGauge: a small horizontal bar gauge, custom painted. The filled part shows the value
// within the range; the middle shows the value and the label, the left end the minimum and the
// right end the maximum. A range change empties the bar and resets the value to the minimum.
//
// GUI thread only, like every widget.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace gw {

class BarGauge : public QWidget {
  public:
    static constexpr int kInitialMaximum = 100;

    BarGauge(QWidget* parent, QColor colour);

    void setMinimum(int minimum);
    void setMaximum(int maximum);
    // Stores the value clamped to the range and redraws when the bar's length changes.
    void setValue(int value);
    // Redraws when the bar's pixel length differs from the one last drawn.
    void refresh();
    // An empty bar and the value at the minimum.
    void clear();

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int value() const { return value_; }
    // The filled part in pixels, as last computed.
    int barLength() const { return barLength_; }

    QString label = QStringLiteral("%");

  protected:
    // Called after each paint and each range change; does nothing here.
    virtual void paintHook() {}
    void paintEvent(QPaintEvent* event) override;

  private:
    int LengthFor(int value) const;

    int minimum_ = 0;
    int maximum_ = kInitialMaximum;
    int span_ = kInitialMaximum;
    int value_ = 0;
    int barLength_ = 0;
    QColor colour_;
};

}  // namespace gw
