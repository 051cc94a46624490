#pragma once

class QVBoxLayout;
class QWidget;

// Lays a page out in a body that scrolls as a whole where the window is too low for it (a
// laptop's screen at 150 %), rather than squeezing its boxes until their inputs are cut. Gives the
// body's column, with the page's usual margins; lists inside keep a minimum height of their own.
QVBoxLayout* make_scrolling_page(QWidget* page);
