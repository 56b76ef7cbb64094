// Every protocol family's entry, for src/app's dispatcher: each family declares its own in
// src/protocol/<family>/<family>.hpp.
#pragma once

#include "protocol/aifee/aifee.hpp"
#include "protocol/balance/balance.hpp"
#include "protocol/cl/cl.hpp"
#include "protocol/farm/farm.hpp"
#include "protocol/flashroute/flashroute.hpp"
#include "protocol/gov/gov.hpp"
#include "protocol/lottery/lottery.hpp"
#include "protocol/market/market.hpp"
#include "protocol/migrate/migrate.hpp"
#include "protocol/ml/ml.hpp"
#include "protocol/orderbook/orderbook.hpp"
#include "protocol/registry/registry.hpp"
#include "protocol/vpool/vpool.hpp"
#include "protocol/wallet/wallet.hpp"
