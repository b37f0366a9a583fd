/*
 * Passes the parent on; the identifier stays empty until set.
 */
#include "App/Timeline/Table/NativeTableCellView.h"

namespace orvane {

NativeTableCellView::NativeTableCellView(QWidget *parent) : QWidget(parent) {}

} // namespace orvane
