#pragma once

#include <QString>

class QComboBox;
class QFont;
class QLineEdit;
class QWidget;
class QVBoxLayout;

// The frame of a dashboard page: a vertical scroll view filling `page`, on DS bg1 in either
// appearance, whose content column is padded 21 at the top and 24 elsewhere, sections 24 apart.
// Returns the content column.
QVBoxLayout* makePageFrame(QWidget* page);

// A one-line field with a rounded 1-px border on bg2, in the dashboard's colours in either
// appearance (the platform's own field stays white in the dark one).
void styleTextField(QLineEdit* field);
// A pop-up picker in the dashboard's colours, its list included.
void styleMenuPicker(QComboBox* picker);

// `text` laid out in at most `lines` lines of `width`; when it needs more, the last line ends in
// an ellipsis.
QString elideLines(const QString& text, const QFont& font, int width, int lines);
