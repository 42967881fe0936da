// Colour functors and the colour makers' evaluating code, compiled for the
// makers' rounding mode.
#include "fxlib/maker_color.h"

#include "fxlib/maker_gradient_impl.h"
#include "fxlib/maker_t_impl.h"

namespace FXLIB {

// The colours arrive in order 0 and are exchanged before blending, so the whole table comes out in
// the functor's order.
void CPSValueBlendSampleFuncRGBA::setValues(Util::CRGBA start, Util::CRGBA end) {
  start = inColorOrder(start, colorOrder);
  end = inColorOrder(end, colorOrder);
  float x = 0.0f;
  // 1/64 is exact in float, so the running sum has no error and the weight is exactly 4 i: i = 63
  // gives 252.
  for (uint32_t i = 0; i < kSteps; ++i, x += 1.0f / kSteps)
    samples[i].blend(start, end, MakerFpu::truncToInt32(double(x) * 256.0));
  // The loop stops at weight 252, so the end colour is stored directly; getValues and serial read
  // it back from here.
  samples[kSteps] = end;
}

void CPSValueBlendSampleFuncRGBA::setColorOrder(int32_t order) {
  // The exchange undoes itself, so repeating it for an unchanged order would corrupt the table.
  if (order == colorOrder) return;
  for (Util::CRGBA& c : samples) c.swapRedBlue();
  colorOrder = order;
}

void CPSValueBlendSampleFuncRGBA::serial(Util::IMStream& stream) {
  setColorOrder(0);
  stream.serialVersion(1);
  Util::CRGBA start = samples[0], end = samples[kSteps];
  Util::serialColor(stream, start);
  Util::serialColor(stream, end);
  if (stream.isReading()) setValues(start, end);
}

void CPSValueGradientFuncRGBA::getValues(Util::CRGBA* dest) const {
  if (!dest) return;
  // The base copies keys in the functor's order; the loop then brings them back to order 0. dest
  // needs room for getNumValues() colours.
  CPSValueGradientFunc<Util::CRGBA>::getValues(dest);
  for (uint32_t k = 0; k < getNumValues(); ++k) dest[k] = inColorOrder(dest[k], colorOrder);
}

void CPSValueGradientFuncRGBA::setValues(const Util::CRGBA* values, uint32_t numValues, uint32_t stages) {
  if (!validSize(numValues, stages)) return;
  std::vector<Util::CRGBA> keys(values, values + numValues);
  for (Util::CRGBA& c : keys) c = inColorOrder(c, colorOrder);
  CPSValueGradientFunc<Util::CRGBA>::setValues(keys.data(), numValues, stages);
}

void CPSValueGradientFuncRGBA::setValuesUnpacked(const Util::CRGBA* samples, uint32_t numValues, uint32_t stages) {
  // Must precede the copy: numValues - 1 would wrap for a count of 0.
  if (!validSize(numValues, stages)) return;
  std::vector<Util::CRGBA> copy(samples, samples + size_t(numValues - 1) * stages + 1);
  for (Util::CRGBA& c : copy) c = inColorOrder(c, colorOrder);
  CPSValueGradientFunc<Util::CRGBA>::setValuesUnpacked(copy.data(), numValues, stages);
}

void CPSValueGradientFuncRGBA::setColorOrder(int32_t order) {
  if (order == colorOrder) return;
  for (Util::CRGBA& c : table) c.swapRedBlue();
  colorOrder = order;
}

template class CPSAttribMakerT<Util::CRGBA, CPSValueBlendFuncRGBA>;
template class CPSAttribMakerT<Util::CRGBA, CPSValueBlendSampleFuncRGBA>;
template class CPSValueGradientFunc<Util::CRGBA>;
template class CPSAttribMakerT<Util::CRGBA, CPSValueGradientFuncRGBA>;

}  // namespace FXLIB
