/*
 * Holds the fixed table of supported controllers and looks models up by vendor and product id. The
 * table is built once and shared read-only. findStreamDeckModel scans it and returns its own copy
 * of the matching row, or nothing for an unlisted device; the manager skips unlisted devices. The
 * manager never opens a row with protocol noDriver: it only reports the device as detected,
 * together with the row's note.
 */
#include "zorvane/core/streamdeck_model.h"

namespace zorvane::core {

namespace {

// Each vendor/product pair appears once, so the order of the rows never changes which one a lookup
// finds. The 0x0FD9/0x0060 row is the pair that streamDeckReportIndex treats as reporting each row
// in reverse. The reported rows carry zero counts. Because they are noDriver they are never
// opened, so those counts never size a key buffer.
std::vector<StreamDeckModel> buildTable() {
  using P = StreamDeckProtocol;
  // Notes shared by rows without a driver. The manager appends a non-empty note to its "detected
  // (no driver" status text.
  const std::string mirabox = "AJAZZ/Mirabox protocol not implemented";
  const std::string noDriver = "driver not implemented";
  // Rows of "reported" devices come from user reports whose ids conflict
  // between sources; they are listed so the user sees the device was found.
  return {
      {0x0FD9, 0x0060, "Stream Deck (original)", P::firstGeneration, 15, 5, 3, 72, ""},
      {0x0FD9, 0x006D, "Stream Deck (original v2)", P::secondGeneration, 15, 5, 3, 72, ""},
      {0x0FD9, 0x0080, "Stream Deck MK.2", P::secondGeneration, 15, 5, 3, 72, ""},
      {0x0FD9, 0x00A5, "Stream Deck MK.2 (scissor keys)", P::secondGeneration, 15, 5, 3, 72, ""},
      {0x0FD9, 0x00B9, "Stream Deck MK.2 (v2 / module)", P::secondGeneration, 15, 5, 3, 72, ""},
      {0x0FD9, 0x0063, "Stream Deck Mini", P::firstGeneration, 6, 3, 2, 80, ""},
      {0x0FD9, 0x0090, "Stream Deck Mini MK.2", P::firstGeneration, 6, 3, 2, 80, ""},
      {0x0FD9, 0x00B3, "Stream Deck Mini (Discord)", P::firstGeneration, 6, 3, 2, 80, ""},
      {0x0FD9, 0x00B8, "Stream Deck Mini MK.2 (module)", P::firstGeneration, 6, 3, 2, 80, ""},
      {0x0FD9, 0x006C, "Stream Deck XL", P::secondGeneration, 32, 8, 4, 96, ""},
      {0x0FD9, 0x008F, "Stream Deck XL v2", P::secondGeneration, 32, 8, 4, 96, ""},
      {0x0FD9, 0x00BA, "Stream Deck XL v2 (module)", P::secondGeneration, 32, 8, 4, 96, ""},
      {0x0FD9, 0x0086, "Stream Deck Pedal", P::pedal, 3, 3, 1, 0, ""},
      {0x0FD9, 0x0084, "Stream Deck +", P::noDriver, 8, 4, 2, 120, "dials/touch strip not implemented"},
      {0x0FD9, 0x009A, "Stream Deck Neo", P::noDriver, 8, 4, 2, 96, noDriver},
      {0x0FD9, 0x00AA, "Stream Deck Studio", P::noDriver, 32, 16, 2, 144, noDriver},
      {0x0FD9, 0x00C6, "Stream Deck + XL", P::noDriver, 36, 9, 4, 0, noDriver},
      {0x0300, 0x1001, "AJAZZ AKP153 / AKP03 (reported, conflicting sources)", P::noDriver, 0, 0, 0, 0, mirabox},
      {0x0300, 0x1002, "AJAZZ AKP153E / AKP03E (reported, conflicting sources)", P::noDriver, 0, 0, 0, 0, mirabox},
      {0x0300, 0x1003, "AJAZZ AKP03R (reported)", P::noDriver, 0, 0, 0, 0, mirabox},
      {0x0300, 0x1010, "AJAZZ AKP153E (Mirabox V2)", P::miraboxV2, 15, 5, 3, 85, ""},
      {0x0300, 0x1020, "AJAZZ AKP153R (Mirabox V2)", P::miraboxV2, 15, 5, 3, 85, ""},
      {0x0300, 0x3001, "AJAZZ AKP03, legacy firmware (reported)", P::noDriver, 0, 0, 0, 0, mirabox},
      {0x0300, 0x3002, "AJAZZ AKP03E rev.2", P::miraboxV2, 9, 3, 3, 60, ""},
      {0x0300, 0x3003, "AJAZZ AKP03R rev.2", P::miraboxV2, 9, 3, 3, 60, ""},
      {0x0300, 0x3004, "AJAZZ AKP05E / Stream Dock Plus", P::miraboxV2, 10, 5, 2, 100, ""},
      {0x0300, 0x5001, "AJAZZ AKP05 / AKP05E (reported, provisional)", P::noDriver, 0, 0, 0, 0, mirabox},
      {0x5548, 0x6672, "AJAZZ AKP815 (reported)", P::noDriver, 0, 0, 0, 0, mirabox},
      {0x5548, 0x6674, "AJAZZ AKP153, Mirabox V1 firmware (reported)", P::noDriver, 0, 0, 0, 0, mirabox},
      {0x5548, 0x1001, "TreasLin N3 (reported)", P::noDriver, 0, 0, 0, 0, mirabox},
      {0x6602, 0x1002, "Mirabox N3 (reported)", P::noDriver, 0, 0, 0, 0, mirabox},
      {0x6603, 0x1002, "Mirabox N3 rev.3 (reported)", P::noDriver, 0, 0, 0, 0, mirabox},
      {0x6602, 0x1003, "Mirabox N3E / N3EN (reported)", P::noDriver, 0, 0, 0, 0, mirabox},
      {0x6603, 0x1003, "Mirabox N3E / N3EN rev.3 (reported)", P::noDriver, 0, 0, 0, 0, mirabox},
      {0x6603, 0x1007, "Mirabox N4 / AKP05 family (reported)", P::noDriver, 0, 0, 0, 0, mirabox},
  };
}

}  // namespace

const std::vector<StreamDeckModel>& streamDeckModels() {
  // A function-local static is initialised once even with concurrent first
  // calls; the table is leaked on purpose so that it outlives every thread.
  static const auto* table = new std::vector<StreamDeckModel>(buildTable());
  return *table;
}

// A linear scan over the table. The model is returned by value, so callers keep it without
// pointing into the shared table.
std::optional<StreamDeckModel> findStreamDeckModel(uint16_t vendorId, uint16_t productId) {
  for (const auto& model : streamDeckModels()) {
    if (model.vendorId == vendorId && model.productId == productId) return model;
  }
  return std::nullopt;
}

}  // namespace zorvane::core
