#pragma once

#include <QString>

// "512.00 B", "1.50 KB", "3.25 GB": sizes as the window and the command line show them.
QString size_text(double size_bytes);
