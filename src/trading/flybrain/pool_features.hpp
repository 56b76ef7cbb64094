// The flybrain's sixteen features of a protocol pool: its balances, its fee and the hourly
// candle slots kept in its account.
#pragma once

#include "core/accounts/pool_account.hpp"
#include "trading/flybrain/model.hpp"

namespace vmr {

// Imbalance, fee, momentum, last change, volatility and activity of the non-empty hourly slots
// (open not 0, taken in slot order), and their combinations.
FlyFeatures pool_features(const PoolAccount& pool);

}  // namespace vmr
