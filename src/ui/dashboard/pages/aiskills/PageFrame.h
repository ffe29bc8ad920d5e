#pragma once

#include <QString>

class QComboBox;
class QFont;
class QLineEdit;
class QWidget;
class QVBoxLayout;

// Returns the content column of a vertical scroll view filling `page`.
QVBoxLayout* makePageFrame(QWidget* page);

// In the dashboard's colours: the platform's own field stays white in the dark look.
void styleTextField(QLineEdit* field);
// Its list included.
void styleMenuPicker(QComboBox* picker);

// The last line ends in an ellipsis when the text needs more.
QString elideLines(const QString& text, const QFont& font, int width, int lines);
