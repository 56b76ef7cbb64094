// SPDX-License-Identifier: MIT
// A stand-in for the bonding-curve launchpad on the local chain. It answers the program's raw
// selectors, decodes the arguments as the program encodes them, and keeps just enough state for
// the client's reads: coins by id, tokens sold, quote raised and per-account token balances.
// Price of one whole token in quote base units: base + slope * sold / supply (at least 1).
pragma solidity 0.8.37;

interface IQuote {
    function transferFrom(address from, address to, uint256 amount) external returns (bool);
    function transfer(address to, uint256 amount) external returns (bool);
}

contract Launchpad {
    struct Coin {
        bool exists;
        address creator;
        address quote;
        uint8 decimals;
        uint256 base;
        uint256 slope;
        uint256 supply;
        uint256 expiry;
        uint256 gradTarget;
        uint256 sold;
        uint256 raised;
        string name;
        string symbol;
    }

    mapping(bytes32 => Coin) private coins;
    mapping(bytes32 => mapping(address => uint256)) public tokenBalance;

    bytes4 private constant CREATE = 0x372e6226;
    bytes4 private constant BUY = 0xfc18d034;
    bytes4 private constant SELL = 0x7f8f0641;
    bytes4 private constant INFO = 0x7437cf97;
    bytes4 private constant META = 0xdd41bbe7;

    fallback(bytes calldata input) external returns (bytes memory) {
        bytes4 sel = bytes4(input[:4]);
        bytes calldata args = input[4:];
        if (sel == CREATE) return _create(args);
        if (sel == BUY) return _buy(args);
        if (sel == SELL) return _sell(args);
        if (sel == INFO) return _info(args);
        if (sel == META) return _meta(args);
        revert("unknown selector");
    }

    function _create(bytes calldata args) private returns (bytes memory) {
        (
            bytes32 id,
            string memory name,
            string memory symbol,
            address quote,
            uint256 base,
            uint256 slope,
            uint256 supply,
            uint256 reserved,
            uint256 expiry,
            uint256 gradTarget,
            uint256 gradTarget2,
            uint8 decimals
        ) = abi.decode(
                args,
                (bytes32, string, string, address, uint256, uint256, uint256, uint256, uint256, uint256, uint256, uint8)
            );
        require(!coins[id].exists, "vpId taken");
        require(bytes(name).length > 0 && bytes(name).length <= 32, "name");
        require(bytes(symbol).length > 0 && bytes(symbol).length <= 16, "symbol");
        require(reserved == 0 && gradTarget == gradTarget2, "targets");
        require(decimals <= 18 && supply > 0, "supply");
        Coin storage c = coins[id];
        c.exists = true;
        c.creator = msg.sender;
        c.quote = quote;
        c.decimals = decimals;
        c.base = base;
        c.slope = slope;
        c.supply = supply;
        c.expiry = expiry == 0 ? block.timestamp + 3600 : block.timestamp + expiry;
        c.gradTarget = gradTarget;
        c.name = name;
        c.symbol = symbol;
        return "";
    }

    function _price(Coin storage c) private view returns (uint256) {
        uint256 p = c.base + (c.slope * c.sold) / c.supply;
        return p == 0 ? 1 : p;
    }

    function _buy(bytes calldata args) private returns (bytes memory) {
        (bytes32 id, uint256 amountIn, uint256 minOut) = abi.decode(args, (bytes32, uint256, uint256));
        Coin storage c = coins[id];
        require(c.exists, "unknown vpId");
        uint256 out = (amountIn * 10 ** c.decimals) / _price(c);
        require(out >= minOut, "slippage");
        require(c.sold + out <= c.supply, "sold out");
        require(IQuote(c.quote).transferFrom(msg.sender, address(this), amountIn), "pay");
        c.sold += out;
        c.raised += amountIn;
        tokenBalance[id][msg.sender] += out;
        return abi.encode(out);
    }

    function _sell(bytes calldata args) private returns (bytes memory) {
        (bytes32 id, uint256 tokensIn, uint256 minOut) = abi.decode(args, (bytes32, uint256, uint256));
        Coin storage c = coins[id];
        require(c.exists, "unknown vpId");
        require(tokenBalance[id][msg.sender] >= tokensIn, "token balance");
        c.sold -= tokensIn;
        uint256 out = (tokensIn * _price(c)) / 10 ** c.decimals;
        if (out > c.raised) out = c.raised;
        require(out >= minOut, "slippage");
        tokenBalance[id][msg.sender] -= tokensIn;
        c.raised -= out;
        require(IQuote(c.quote).transfer(msg.sender, out), "payout");
        return abi.encode(out);
    }

    function _info(bytes calldata args) private view returns (bytes memory) {
        bytes32 id = abi.decode(args, (bytes32));
        Coin storage c = coins[id];
        require(c.exists, "unknown vpId");
        uint256 status = block.timestamp > c.expiry && c.raised < c.gradTarget ? 3 : 0;
        bool canGraduate = c.gradTarget > 0 && c.raised >= c.gradTarget;
        return abi.encode(c.sold, c.raised, status, c.gradTarget, canGraduate);
    }

    function _meta(bytes calldata args) private view returns (bytes memory) {
        bytes32 id = abi.decode(args, (bytes32));
        Coin storage c = coins[id];
        require(c.exists, "unknown vpId");
        return abi.encode(c.decimals, c.creator, c.quote, c.supply);
    }
}
