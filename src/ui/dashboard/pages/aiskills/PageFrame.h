#pragma once

class QWidget;
class QVBoxLayout;

// The frame of a dashboard page: a vertical scroll view filling `page`, on DS bg1 in either
// appearance, whose content column is padded 21 at the top and 24 elsewhere, sections 24 apart.
// Returns the content column.
QVBoxLayout* makePageFrame(QWidget* page);
