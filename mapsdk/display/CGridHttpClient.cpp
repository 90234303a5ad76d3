/*
 * Asks the map service for batches of tiles and reads each answer while it is still arriving. Init
 * points the HTTP client at buffer_ and received_, so incoming bytes and their count land in state
 * that ParseBatch reads directly. RequestGrids builds the URL, starts the GET, resets the parse
 * state and records the batch's keys and sequence. ParseBatch accepts only that sequence; it reads
 * the entry table once, then advances through the entries as their bytes arrive. CancelRequest
 * drops the batch, so later ParseBatch calls answer false.
 */
#include "mapsdk/display/CGridHttpClient.h"

#include <algorithm>
#include <cstring>

#include "mapsdk/display/TileImage.h"
#include "mapsdk/engine/CUrlTranslater.h"
#include "platform/foundation/ByteOrder.h"

namespace mapsdk {

using gmengine::CVArray;
using gmengine::CVString;

namespace {

// A batch's words are signed.
std::int64_t WordAt(const std::uint8_t* p) { return static_cast<std::int32_t>(platform::decodeFixed32(p)); }

using gmengine::GridKey;

// A linear search is enough here, because no batch holds more than kMaxKeys keys.
bool Contains(const CVArray<GridKey>& keys, const GridKey& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

// The buffer is sized once and never resized in this file, so the pointer that Init hands to http_
// stays valid.
CGridHttpClient::CGridHttpClient() : buffer_(kBufferSize) {}

int CGridHttpClient::Init(const gmengine::EngineServices& engine, gmengine::EngineClient client) {
  if (!engine.urls || !http_.Init(engine.Sockets(), engine.Dispatcher())) return 0;
  urls_ = engine.urls;
  http_.SetClientID(client);
  // http_ writes the answer's bytes into buffer_ and their count into received_, and ParseBatch
  // reads both.
  http_.SetReceiveBuffer(buffer_.data(), &received_, kBufferSize);
  // ParseBatch reads the words in buffer_ exactly as received, with no decompression step in
  // between.
  http_.SetUseGzip(0);
  http_.SetNotifyProgress(1);
  http_.SetTimeout(kTimeoutMs);
  return 1;
}

int CGridHttpClient::CancelRequest() {
  http_.CancelRequest();
  // Clearing batchSent_ makes every later ParseBatch fail its first check until a new batch is
  // sent.
  inFlight_.RemoveAll();
  batchSent_ = false;
  mapRequesting_ = 0;
  return 1;
}

int CGridHttpClient::RequestGrids(int kind, int level, int x, int y, const CVArray<GridKey>& keys,
                                  int sequence, int flag) {
  int count = keys.GetSize();
  // For example, 0 keys or 41 keys are refused before any request is made.
  if (count < 1 || count > kMaxKeys) return 0;
  gmengine::EngineClient client = gmengine::EngineClient::Street;
  if (kind == static_cast<int>(GridKind::Offline)) {
    client = gmengine::EngineClient::OfflineBatch;
  } else if (kind == static_cast<int>(GridKind::Satellite)) {
    client = gmengine::EngineClient::Satellite;
  } else if (kind < 0 || kind > 2) {
    return 0;
  }
  // A request is a repeat when the grid matches and every key is in the last batch while that
  // batch is still busy. After A,B,C, asking for A,C answers 0, while A,D is sent.
  if (kind == last_.kind && level == last_.level && x == last_.x && y == last_.y &&
      count <= last_.keys.GetSize() && http_.IsBusy()) {
    bool all =
        std::all_of(keys.begin(), keys.end(), [&](const GridKey& k) { return Contains(last_.keys, k); });
    if (all) return 0;  // the same batch is on its way
  }
  gmengine::CUrlTranslater* translater = urls_;
  // The service reads the tiles as "%d_%d" texts.
  CVArray<CVString> texts;
  for (const GridKey& key : keys) texts.Add(CVString::FromUtf8(key.Text()));
  CVString url;
  if (!translater || !translater->GetGridDataUrl(url, kind, level, x, y, texts, sequence)) return 0;
  http_.SetClientID(client);
  // Negative kinds were already refused, so this covers kinds 0 to 2 only.
  if (kind <= 2) mapRequesting_ = 1;
  unsigned int tag = static_cast<unsigned int>(sequence);
  // If the GET does not start, the previous batch's parse state and keys are left as they were.
  if (!http_.RequestGet(url, tag, flag)) return 0;
  // The reset happens only after the request has started. Zeroing the start of the buffer stops
  // the previous answer's header words from being read as this one's.
  parse_ = BatchParseState();
  received_ = 0;
  std::fill(buffer_.begin(), buffer_.begin() + std::min<std::size_t>(buffer_.size(), 64), 0);
  parse_.kind = kind;
  parse_.level = level;
  parse_.x = x;
  parse_.y = y;
  parse_.keyCount = count;
  batchTag_ = sequence;
  batchSent_ = true;
  last_.kind = kind;
  last_.level = level;
  last_.x = x;
  last_.y = y;
  // last_ feeds the repeat check, and inFlight_ is what ParseBatch hands back as the batch's keys.
  last_.keys.Copy(keys);
  inFlight_.Copy(keys);
  return 1;
}

bool CGridHttpClient::ParseBatch(int tag, BatchParseState& state, CVArray<GridKey>& keys) {
  // Clearing keys and setting deliveredBefore to complete tells the caller that no new entries
  // arrived.
  if (!batchSent_ || tag != batchTag_ || !http_.HoldsAnswerOf(static_cast<unsigned int>(tag))) {
    keys.RemoveAll();
    state.deliveredBefore = state.complete;
    return false;
  }
  keys.Copy(inFlight_);
  const std::int64_t received = std::clamp(received_, 0, kBufferSize);
  state.deliveredBefore = state.complete;
  // Until the header word has fully arrived, the call returns true with the keys but reads
  // nothing.
  if (received < 5) return true;
  const std::uint8_t* p = buffer_.data();
  const std::int64_t header = WordAt(p);
  if (header > received) return true;
  // The entry table is read once, on the first call after the header has arrived. Until then,
  // tileCount and complete both stay 0.
  if (state.tileCount == 0 && state.complete == 0) {
    if (received < 8) return true;
    std::int64_t n = WordAt(p + 4);
    // A count the batch cannot have, or a header too short for its pairs, makes the whole answer
    // unusable: no entry is taken from it.
    if (n < 0 || n > state.keyCount || n > BatchParseState::kMaxEntries || header < 8 + 8 * n) return true;
    for (int i = 0; i < n; ++i) {
      std::int64_t offset = WordAt(p + 8 + 8 * i);
      std::int64_t length = WordAt(p + 12 + 8 * i);
      // A server offset of -1 fails this test and becomes position -1. With H = 32, offset 100 and
      // length 500, the entry sits at position 132 with 500 bytes.
      bool usable = offset >= 0 && length >= 0 &&
                    length <= static_cast<std::int64_t>(tileimage::kMaxTileBytes) &&
                    header + offset + length <= kBufferSize;
      state.positions[static_cast<std::size_t>(i)] = usable ? static_cast<int>(header + offset) : -1;
      state.lengths[static_cast<std::size_t>(i)] = usable ? static_cast<int>(length) : 0;
    }
    state.tileCount = static_cast<int>(n);
  }
  state.deliveredBefore = state.complete;
  // Entries complete in order, and a position of -1 completes at once. With position 132 and
  // length 500, 600 received bytes stop the loop here, because 632 > 600.
  while (state.complete < state.tileCount) {
    auto i = static_cast<std::size_t>(state.complete);
    if (state.positions[i] >= 0 &&
        state.positions[i] + static_cast<std::int64_t>(state.lengths[i]) > received) {
      break;
    }
    ++state.complete;
  }
  // The batch ends only when the last entry ends exactly at received or is missing. After that,
  // inFlight_ is empty and later calls copy no keys.
  if (state.complete == state.tileCount && state.tileCount > 0) {
    auto last = static_cast<std::size_t>(state.tileCount - 1);
    if (state.positions[last] < 0 ||
        state.positions[last] + static_cast<std::int64_t>(state.lengths[last]) == received) {
      inFlight_.RemoveAll();
    }
  }
  return true;
}

}  // namespace mapsdk
