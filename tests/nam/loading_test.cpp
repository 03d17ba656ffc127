#include "nam/model_loading.h"

#include <gtest/gtest.h>

namespace
{
using nam::json;

TEST (ModelLoading, WaveNetIsRegistered)
{
    EXPECT_EQ (nam::config_parser_registry().count ("WaveNet"), 1u);
}
} // namespace
