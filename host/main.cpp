#include "app.h"

int main() {
    tessary::run();
    return 0;
}
