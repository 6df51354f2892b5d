/* Cindervale skin: a Qt style sheet applied to the main window.
   The window, its frame and its check box take the palette's button-face colour from the
   program itself, so no rule here sets their background. Fonts are the program's as well:
   no rule sets a font. */

QWidget#Form1 QPushButton {
    color: #1f2a33;
    border: 1px solid #7d8b97;
    border-radius: 5px;
    padding: 2px 10px;
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
                                      stop: 0 #fdfdfb, stop: 0.55 #eef1f3, stop: 1 #dde3e8);
}

QWidget#Form1 QPushButton:hover {
    border-color: #c8561e;
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
                                      stop: 0 #fff8ef, stop: 0.55 #ffe7cc, stop: 1 #fbd3a6);
}

QWidget#Form1 QPushButton:pressed {
    border-color: #9c3f12;
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
                                      stop: 0 #f6c796, stop: 1 #fbe0c2);
}

QWidget#Form1 QPushButton:focus {
    border: 2px solid #2f7352;
}

QWidget#Form1 QPushButton:disabled {
    color: #8e979e;
    border-color: #b7c0c7;
    background-color: #eef0f2;
}

QWidget#Form1 QAbstractItemView {
    color: #1f2a33;
    background-color: #ffffff;
    alternate-background-color: #f5f8f6;
    border: 1px solid #8d9aa5;
    selection-color: #ffffff;
    selection-background-color: #2f7352;
}

QWidget#Form1 QHeaderView::section {
    color: #ffffff;
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
                                      stop: 0 #3d8763, stop: 1 #2a6649);
    border: none;
    border-right: 1px solid #245a40;
    padding: 2px 6px;
}
