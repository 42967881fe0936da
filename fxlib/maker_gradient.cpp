// The scalar gradients' evaluating code, compiled for the makers' rounding mode.
#include "fxlib/maker_gradient.h"

#include "fxlib/maker_gradient_impl.h"
#include "fxlib/maker_t_impl.h"

namespace FXLIB {

template class CPSValueGradientFunc<float>;
template class CPSValueGradientFunc<int32_t>;
template class CPSValueGradientFunc<uint32_t>;
template class CPSAttribMakerT<float, CPSValueGradientFunc<float>>;
template class CPSAttribMakerT<int32_t, CPSValueGradientFunc<int32_t>>;
template class CPSAttribMakerT<uint32_t, CPSValueGradientFunc<uint32_t>>;

}  // namespace FXLIB
