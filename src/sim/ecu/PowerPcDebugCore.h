#pragma once
// The RCPU core of an MPC5xx frozen in debug mode: it fetches every instruction from the
// development port and executes the integer subset a debugger feeds it (SPR moves, loads and
// stores with their update and indexed forms, immediate arithmetic and logic, rfi). Anything else
// takes the software-emulation exception, as the RCPU does for instructions it does not implement.
// In debug mode every exception re-enters debug mode and sets its cause in ECR.

#include <array>
#include <cstdint>

namespace quorix::sim {

// The core's view of the memory map.
class CoreBus {
public:
  virtual ~CoreBus() = default;
  // One naturally aligned access of 1, 2 or 4 bytes, big-endian, value right-justified.
  // False: the access ended with a transfer error.
  virtual bool Read(std::uint32_t address, unsigned width, std::uint32_t& value) = 0;
  virtual bool Write(std::uint32_t address, std::uint32_t value, unsigned width) = 0;
  // IMMR was written (ISB and FLEN move the internal space).
  virtual void ImmrWritten(std::uint32_t immr) = 0;
};

class PowerPcDebugCore {
public:
  static constexpr unsigned kSprDpdr = 630;
  static constexpr unsigned kSprPvr = 287;
  static constexpr unsigned kSprImmr = 638;
  static constexpr unsigned kSprEcr = 148;
  static constexpr unsigned kSprDer = 149;

  // ECR (exception cause register) bits.
  static constexpr std::uint32_t kEcrMachineCheck = 0x10000000;
  static constexpr std::uint32_t kEcrAlignment = 0x01000000;
  static constexpr std::uint32_t kEcrProgram = 0x00800000;
  static constexpr std::uint32_t kEcrSoftwareEmulation = 0x00008000;
  static constexpr std::uint32_t kEcrDevelopmentPort = 0x00000001;

  enum class Result : std::uint8_t {
    kDone,             // executed; nothing for the port
    kDpdrOut,          // mtspr DPDR: the value goes out with the next frame
    kWantsData,        // mfspr rD,DPDR: the next frame must be a data frame
    kException,        // the instruction took an exception (cause in ECR)
    kReturnFromDebug,  // rfi: the core leaves debug mode
  };

  PowerPcDebugCore(CoreBus& bus, std::uint32_t pvr, std::uint32_t immrUpper);

  // Processor reset: registers cleared, IMMR's low half from the reset configuration.
  void Reset(std::uint16_t immrLow);

  Result Execute(std::uint32_t instruction);
  bool WantsData() const { return dataTarget_ >= 0; }
  void DeliverData(std::uint32_t value);
  // The data transfer the core waited for ended in error (a sequencing error on the port).
  void AbortDataWait() { dataTarget_ = -1; }
  void RaiseEcr(std::uint32_t bits) { ecr_ |= bits; }

  std::uint32_t Dpdr() const { return dpdr_; }
  std::uint32_t Immr() const { return immr_; }
  std::uint32_t Gpr(unsigned n) const { return gpr_[n & 31]; }
  void SetGpr(unsigned n, std::uint32_t value) { gpr_[n & 31] = value; }
  // SPR read without side effects (ECR is not cleared), for inspection.
  std::uint32_t PeekSpr(unsigned n) const;

private:
  Result ExecuteXForm(std::uint32_t instruction);
  Result LoadStore(unsigned opcode, unsigned rd, unsigned ra, std::uint32_t ea, bool update);
  Result LoadStoreMultiple(bool store, unsigned rd, std::uint32_t ea);
  bool Load(std::uint32_t ea, unsigned width, std::uint32_t& value);
  bool Store(std::uint32_t ea, std::uint32_t value, unsigned width);
  std::uint32_t ReadSpr(unsigned n);
  void WriteSpr(unsigned n, std::uint32_t value);
  Result Fault(std::uint32_t ecrBits) {
    ecr_ |= ecrBits;
    return Result::kException;
  }
  void SetCr0(std::uint32_t result);

  CoreBus& bus_;
  std::array<std::uint32_t, 32> gpr_{};
  std::array<std::uint32_t, 1024> spr_{};
  std::uint32_t msr_ = 0;
  std::uint32_t cr_ = 0;
  std::uint32_t pvr_;
  std::uint32_t immr_;
  std::uint32_t ecr_ = 0;
  std::uint32_t dpdr_ = 0;
  int dataTarget_ = -1;  // register waiting for a data frame, or -1
};

}  // namespace quorix::sim
