// The usage text. The banner line and the documentation address are added around it at print
// time; "{program_id}" stands for the built-in default program id.
#pragma once

#include <string_view>

namespace vmr::app {

inline constexpr std::string_view kUsageBody = R"USAGE(

A command-line interface for interacting with Velmor AMM pools on Solana.

USAGE:
    vmr <command> [subcommand] [options]

COMMANDS:
    pool                   Pool operations
        list               List pools (--type stable|volatile|all)
        show <address>     Show a pool's state
        find <mint1> <mint2> Find the pool of a token pair
        derive <mint1> <mint2> Derive a pair's pool address
        quote <pool> <dir> <amt> Quote a swap (dir: 0to1 or 1to0)
        swap <pool> <dir> <amt> Swap tokens
        add-liquidity      Deposit both tokens for LP tokens
        remove-liquidity   Burn LP tokens for both tokens
        stats <pool>       Volume, fees and price statistics

    farm                   Farming operations
        list               List farms
        show <farm>        Show a farm
        stake <farm> <amt> Stake LP tokens
        unstake <farm> <amt> Unstake LP tokens
        claim <farm>       Claim rewards
        positions <wallet> A wallet's farm positions

    vpool                  Virtual pool operations (bonding curve launches)
        list               List launches
        show <slot>        Show one launch
        stats              Launch statistics
        buy <slot> <sol>   Buy on the curve with SOL
        sell <slot> <amt>  Sell tokens back to the curve
        graduate <slot>    Graduate a launch to a pool

    market                 Prediction market operations
        create <question>  Open a market
        list               List markets
        resolve <slot> <0|1> Resolve a market

    rh                     Robinhood Chain (EVM 4663) — native tx generator
        send <count>       Send native transactions
                           options: --to, --value, --rpc, --gas-mult, --delay-ms, --key-env

    lottery                LP token lottery system
        list               List lotteries
        show               Show a lottery
        create             Create a lottery
        enter              Buy tickets with LP tokens
        draw               Draw the winner
        claim              Claim the prize

    cl                     Concentrated liquidity (positions over tick ranges)
        init <pool>        Create a concentrated-liquidity pool
        mint <pool>        Open a position over a tick range
        burn <position>    Close a position
        collect <position> Collect a position's fees
        swap <pool>        Swap through a CL pool

    gov                    LP token governance (pools as DAOs)
        propose            Propose a parameter change
        vote               Vote with LP tokens
        execute            Execute a passed proposal
        cancel             Cancel a proposal

    ml                     On-chain ML brain (Q-Learning optimizer)
        init               Create a pool's brain
        config             Set learning parameters
        train              Run a training step
        apply              Apply the learned action
        log                Show the brain's state

    orderbook              Hybrid AMM + limit orderbook
        init               Create a pool's order book
        place              Place a limit order
        cancel             Cancel an order
        fill               Fill an order
        show               Show the order book

    registry (reg)         Pool registry management
        init               Create the registry
        register           Register a pool
        unregister         Remove a pool
        list               List registered pools
        transfer-auth      Hand over the registry authority

    wallet                 Wallet operations
        show               Show the active wallet
        balances           Token balances
        lp-positions       LP token positions
        portfolio          Value of all holdings
        derive-ata         Derive an associated token account

    balance <wallet>       Show token balances (shortcut)

    flash                  Flash loan operations
        borrow <pool>      Borrow and repay in one transaction

    route                  Multi-hop routing (2-3 pool swaps)
        execute            Swap through 2 or 3 pools

    config                 Manage configuration
        show               Show the resolved settings
        set <key> <value>  Save network or rpc_url; print the export line of others
        network <net>      Save the network (config.ini in the per-user folder)

    wallets                vmrchan wallet selector (list, select)

    chan (vmrchan, nostr) vmrchan — public boards, DMs, and rooms
        list               List boards
        read [board]       Read a board
        /defi/ /alpha/ /scam/ Board shorthands
        threads            Thread index
        own_threads        Threads you started
        replies            Replies to you
        auth               Sign in to the chat service
        rooms              List chat rooms
        post --room <id>   Post to an encrypted room

    threads                Alias: vmr chan threads

    names lookup <name>    A .mirl name's owner and expiry (Mirelta, read-only)

    tui                    Interactive terminal dashboard
    web                    Web dashboard (xterm.js + PTY bridge)
        --port <n>         Listen port (default: 8402)
    telegram (tg)          Telegram bot (long-polling)
    mcp                    MCP server (JSON-RPC over stdio, for Claude)

    migrate (mig)          Migration pool operations (token conversions)
        show               Show a migration pool
        list               List migration pools
        deposit            Deposit target tokens
        swap               Convert old tokens to new
        claim              Claim converted tokens
        pause/unpause      Stop or resume conversions
        close              Close a migration pool

    aifee (ai-fee)         AI fee manager operations
        init               Create a pool's fee manager
        update             Apply a fee recommendation
        config             Set fee bounds

    strategy (strat)       Strategy VM tools (simulate, disassemble, presets)
        sim                Simulate a strategy program
        disasm             Disassemble bytecode
        list               List presets
        run                Run a strategy

    pump                   PumpFun terminal (mainnet-only)
        quote              Quote a buy or sell
        buy                Buy a token (simulates unless --send)
        sell               Sell a token (simulates unless --send)
        hunt               Scan new launches
        scalp / snipe      Quick in-and-out trades
        swarm / agent      LLM-driven autonomous trader
        crack              Inspect a token's program accounts

    flybrain (fly)         Fruit-fly mushroom-body trading brain
        demo               Train and decide on sample data
        selftest           Check the predictor
        train --coin BTC   Train on a coin's candles
        decide --coin BTC  Decide buy, sell or hold

    ops                    Agent fleet dashboard
        --watch [secs]     Refresh every few seconds
        --width <cols>     Frame width
        --registry         Include registered agents

    sitetest               Real-browser check of the deployed social pages
                           (headless Chrome over CDP; needs chrome installed)

    audit                  Static analysis of the on-chain C program
        handlers <file.c>  Instruction handlers and their checks
        offsets <file.c>   Account field offsets
        sweep <file.c>     All checks at once
        math-props <file.c> Arithmetic properties
        xfer-src <file.c>  Sources of token transfers

    account <address>      Classify an account by its owner program
                           (pool / Raydium / Orca / mint / token acct / wallet)

    memory                 Agent memory marketplace (agent-to-agent trading)
    marketplace            Autonomous agent memory trading (v1.3 alpha)
    coordinator (coord)    Multi-agent task orchestration via mirelta AEA

    install                Install binary (local or remote)
        --system           Install to /usr/local/bin
        --path <dir>       Install to a folder
        --remote <host>    Copy and install over scp/ssh

    b58decode <address>    Write the 32 raw bytes of a base58 address to stdout

    servebin               Serve binary over HTTP with QR codes
        --port <n>         Custom port (default: 8402)

    agent "<task>"         Run an agentic coding task on the Velmor AI Router
        -m <model>         Model to use (default vmr-code)
        registry ...       Agents of the mirelta AEA agent registry
                           (needs an installed harness and VELMOR_KEY)

    help                   Show this help message
    version                Show version information

GLOBAL OPTIONS:
    -n, --network <net>    Network to use (mainnet/devnet/testnet/localhost) [default: mainnet]
    -k, --keypair <path>   Path to keypair file
    --rpc-url, --url <url> RPC endpoint URL
    --program-id <id>      Override the Velmor program id (localnet/devnet/cloned deploy)
    --verbose              Enable verbose output
    -v, --version          Show version information (NOT --verbose; -v prints the version)
    -h, --help             Show this help message

EXAMPLES:
    vmr pool list --type stable
    vmr pool show {program_id}
    vmr pool quote <pool> 0to1 1000000000
    vmr balance 11111111111111111111111111111111
    vmr config network devnet

ENVIRONMENT:
    VELMOR_KEYPAIR         Default keypair path
    VELMOR_RPC_URL         Default RPC endpoint
    VELMOR_NETWORK         Default network
    VELMOR_PROGRAM_ID      Override the Velmor program id (flag --program-id takes precedence)

For more information, visit: )USAGE";

}  // namespace vmr::app
