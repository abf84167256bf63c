#include <gtest/gtest.h>
#include "QtTestApp.h"
STEPWELL_QT_TEST_APP;
