// The scalar blenders' evaluating code, compiled for the makers' rounding mode.
#include "fxlib/maker_blend.h"

#include "fxlib/maker_t_impl.h"

namespace FXLIB {

template class CPSAttribMakerT<float, CPSValueBlendFunc<float>>;
template class CPSAttribMakerT<int32_t, CPSValueBlendFunc<int32_t>>;
template class CPSAttribMakerT<uint32_t, CPSValueBlendFunc<uint32_t>>;

}  // namespace FXLIB
