// The paths of the product's web service that the program calls, each appended to the service URL
// setting (service_url in core/settings.hpp). The calling command fixes the request it sends on
// its path and what it reads of the reply; tests/service stands in for every path listed here.
#pragma once

#include <string_view>

namespace vmr {

inline constexpr std::string_view kServiceDocsPath = "/docs";
// POST: strategy bytecode, amount and pools -> success flag and output.
inline constexpr std::string_view kServiceStrategySimulatePath = "/v1/strategy/simulate";
// POST: a prompt -> a text shown as it is (the strategy agent's natural-language compiler).
inline constexpr std::string_view kServiceStrategyNlPath = "/v1/strategy/nl";
// GET: the live PumpFun runner feed.
inline constexpr std::string_view kServicePumpfunFeedPath = "/pumpfun?limit=60";
// GET, followed by a mint (and "&sell=1" for a sell): the mint's fee-account tuple.
inline constexpr std::string_view kServicePumpfunTuplePath = "/pumpfun/tuple?mint=";
// POST: chat completions.
inline constexpr std::string_view kServiceChatCompletionsPath = "/v1/chat/completions";
// POST: the EVM JSON-RPC proxy; GET: the launchpad's launch list.
inline constexpr std::string_view kServiceRhPath = "/rh";
inline constexpr std::string_view kServiceRhLaunchesPath = "/rh/velmor/launches";
// POST: candle snapshots of an outside market-data service.
inline constexpr std::string_view kServiceHlInfoPath = "/hl/info";
// The imageboard: POST a signed relay event; GET a board's posts; GET the boards' channel ids.
inline constexpr std::string_view kServiceChanPublishPath = "/vmrchan/publish";
inline constexpr std::string_view kServiceChanMessagesPath = "/vmrchan/messages";
inline constexpr std::string_view kServiceChanBoardsPath = "/vmrchan/boards";
// GET, followed by chain + "/" + coin: a launchpad coin's chat.
inline constexpr std::string_view kServiceCoinChatPath = "/chat/";
// POST: wallet login to the chat rooms by a signed challenge.
inline constexpr std::string_view kServiceChatChallengePath = "/vmrchat/auth/challenge";
inline constexpr std::string_view kServiceChatVerifyPath = "/vmrchat/auth/verify";
// GET, POST, followed by a room and what of it: chat rooms and their messages.
inline constexpr std::string_view kServiceChatRoomsPath = "/vmrchat/rooms/";
// POST: MCP JSON-RPC (tools/list, tools/call).
inline constexpr std::string_view kServiceMcpPath = "/mcp";
// POST: API-key signup by a signed message.
inline constexpr std::string_view kServiceApiKeysPath = "/v1/api-keys";
// GET: the user's hosted trading agents.
inline constexpr std::string_view kServiceAgentsPath = "/agents";

}  // namespace vmr
