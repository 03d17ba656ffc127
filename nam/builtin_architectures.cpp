#include "nam/container/container.h"
#include "nam/convnet/convnet.h"
#include "nam/linear/linear.h"
#include "nam/lstm/lstm.h"
#include "nam/model_loading.h"
#include "nam/sequential/sequential.h"
#include "nam/slimmable_wavenet/slimmable_wavenet.h"
#include "nam/wavenet/config.h"

namespace nam
{
// Every architecture the engine knows, one line each. Explicit calls rather than
// static registration objects: a static library's unreferenced object files are
// dropped by the linker, and their registrations with them.
void register_builtin_architectures()
{
    detail::register_builtin_parser ("SlimmableContainer", container::create_container_config);
    detail::register_builtin_parser ("ConvNet", convnet::create_convnet_config);
    detail::register_builtin_parser ("Linear", linear::create_linear_config);
    detail::register_builtin_parser ("LSTM", lstm::create_lstm_config);
    detail::register_builtin_parser ("Sequential", sequential::create_sequential_config);
    detail::register_builtin_parser ("WaveNet", wavenet::create_wavenet_config);
    wavenet::set_slimmable_wavenet_parser (slimmable_wavenet::create_slimmable_wavenet_config);
}
} // namespace nam
