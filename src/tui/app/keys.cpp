#include "tui/app/keys.hpp"

#include <string>

namespace vmr::tui {

std::string pair_label(const PoolInfo& pool) {
  if (pool.symbol0_len == 0 || pool.symbol1_len == 0)
    return "??\?/??\?";  // escaped: "??/" would read as a trigraph
  std::string label(pool.symbol0_view());
  label += '/';
  label += pool.symbol1_view();
  return label;
}

}  // namespace vmr::tui
