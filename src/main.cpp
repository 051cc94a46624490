#include "core/file_classifier.h"

int main() {
    FileClassifier classifier;
    return 0;
}
