#include "files/executable_end.h"

#include <cstring>

namespace {

constexpr uint8_t ELF_MAGIC[4] = {0x7f, 'E', 'L', 'F'};
constexpr uint8_t ELF_CLASS_32 = 1;
constexpr uint8_t ELF_CLASS_64 = 2;
constexpr uint8_t ELF_LITTLE_ENDIAN = 1;
constexpr uint8_t ELF_BIG_ENDIAN = 2;
constexpr uint32_t SECTION_NULL = 0;     // inactive; the first one may hold extended counts
constexpr uint32_t SECTION_NO_BITS = 8;  // occupies no file bytes
constexpr uint32_t PROGRAM_HEADERS_EXTENDED = 0xffff;
// Tables are read a block at a time, whatever their entry count says.
constexpr uint32_t TABLE_BLOCK = 4096;

// Where the fields lie in one class of ELF file.
struct ElfLayout {
  uint32_t header_size;
  uint32_t program_table_at, section_table_at, word;  // word: 4 or 8 bytes
  uint32_t header_size_at, program_entry_size_at, program_count_at, section_entry_size_at, section_count_at;
  uint32_t min_program_entry, program_offset_at, program_file_size_at;
  uint32_t min_section_entry, section_type_at, section_offset_at, section_size_at, section_info_at;
};

constexpr ElfLayout ELF32 = {52, 28, 32, 4, 40, 42, 44, 46, 48, 32, 4, 16, 40, 4, 16, 20, 28};
constexpr ElfLayout ELF64 = {64, 32, 40, 8, 52, 54, 56, 58, 60, 56, 8, 32, 64, 4, 24, 32, 44};

struct ElfReader {
  ExecutableRead read;
  void* context;
  uint64_t size;
  bool big_endian;
  const ElfLayout* layout;

  uint64_t number(const uint8_t* at, uint32_t width) const {
    uint64_t value = 0;
    for (uint32_t i = 0; i < width; ++i) {
      const uint32_t shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
      value |= static_cast<uint64_t>(at[i]) << shift;
    }
    return value;
  }
};

// a + b, held at the largest value instead of wrapping.
uint64_t add_capped(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

uint64_t table_end(uint64_t at, uint64_t count, uint64_t entry_size) {
  if (entry_size != 0 && count > UINT64_MAX / entry_size) return UINT64_MAX;
  return add_capped(at, count * entry_size);
}

// Calls visit(entry) for each of count entries of the table at `at`, read a
// block at a time; false when a block cannot be read.
template <typename Visit>
bool each_entry(const ElfReader& elf, uint64_t at, uint64_t count, uint32_t entry_size, uint32_t min_size,
                Visit visit) {
  uint8_t block[TABLE_BLOCK];
  const uint64_t per_block = entry_size <= TABLE_BLOCK ? TABLE_BLOCK / entry_size : 0;
  uint8_t single[TABLE_BLOCK];
  for (uint64_t done = 0; done < count;) {
    if (per_block == 0) {  // an entry larger than a block: its known fields are at its start
      if (!elf.read(elf.context, at + done * entry_size, single, min_size)) return false;
      visit(single);
      ++done;
      continue;
    }
    const uint64_t n = count - done < per_block ? count - done : per_block;
    if (!elf.read(elf.context, at + done * entry_size, block, static_cast<uint32_t>(n * entry_size))) return false;
    for (uint64_t i = 0; i < n; ++i) visit(block + i * entry_size);
    done += n;
  }
  return true;
}

struct MemoryFile {
  const uint8_t* bytes;
  uint64_t size;
};

bool read_memory(void* context, uint64_t offset, void* destination, uint32_t n) {
  const MemoryFile& file = *static_cast<const MemoryFile*>(context);
  if (offset > file.size || n > file.size - offset) return false;
  std::memcpy(destination, file.bytes + offset, n);
  return true;
}

}  // namespace

bool executable_program_end(ExecutableRead read, void* context, uint64_t size, uint64_t& end) {
  end = 0;
  uint8_t header[64];
  if (size < 52 || !read(context, 0, header, 52) || std::memcmp(header, ELF_MAGIC, 4) != 0) return false;
  if (header[5] != ELF_LITTLE_ENDIAN && header[5] != ELF_BIG_ENDIAN) return false;
  ElfReader elf{read, context, size, header[5] == ELF_BIG_ENDIAN, nullptr};
  if (header[4] == ELF_CLASS_32) {
    elf.layout = &ELF32;
  } else if (header[4] == ELF_CLASS_64) {
    if (size < 64 || !read(context, 52, header + 52, 12)) return false;
    elf.layout = &ELF64;
  } else {
    return false;
  }
  const ElfLayout& l = *elf.layout;
  const uint64_t program_at = elf.number(header + l.program_table_at, l.word);
  const uint64_t section_at = elf.number(header + l.section_table_at, l.word);
  const uint64_t program_entry = elf.number(header + l.program_entry_size_at, 2);
  const uint64_t section_entry = elf.number(header + l.section_entry_size_at, 2);
  uint64_t program_count = elf.number(header + l.program_count_at, 2);
  uint64_t section_count = elf.number(header + l.section_count_at, 2);
  // Entries too small for their fields: not a header this reader knows.
  if ((program_count != 0 && program_entry < l.min_program_entry) ||
      (section_at != 0 && section_entry < l.min_section_entry)) {
    return false;
  }
  uint64_t furthest = elf.number(header + l.header_size_at, 2);
  if (furthest < l.header_size) furthest = l.header_size;

  // Counts too large for the header live in the first section's entry.
  if (section_at != 0 && (section_count == 0 || program_count == PROGRAM_HEADERS_EXTENDED)) {
    uint8_t first[64];
    if (section_at >= size || size - section_at < l.min_section_entry ||
        !read(context, section_at, first, l.min_section_entry)) {
      return false;
    }
    if (section_count == 0) section_count = elf.number(first + l.section_size_at, l.word);
    if (program_count == PROGRAM_HEADERS_EXTENDED) program_count = elf.number(first + l.section_info_at, 4);
  }

  bool readable = true;
  auto reach = [&](uint64_t at, uint64_t length) {
    const uint64_t last = add_capped(at, length);
    if (last > furthest) furthest = last;
  };
  if (program_count != 0) {
    const uint64_t table = table_end(program_at, program_count, program_entry);
    reach(table, 0);
    // A table past the file's end: the file was cut short, and that end says so.
    if (table <= size) {
      readable = each_entry(elf, program_at, program_count, static_cast<uint32_t>(program_entry),
                            l.min_program_entry, [&](const uint8_t* entry) {
                              reach(elf.number(entry + l.program_offset_at, l.word),
                                    elf.number(entry + l.program_file_size_at, l.word));
                            });
    }
  }
  if (readable && section_at != 0 && section_count != 0) {
    const uint64_t table = table_end(section_at, section_count, section_entry);
    reach(table, 0);
    if (table <= size) {
      readable = each_entry(elf, section_at, section_count, static_cast<uint32_t>(section_entry),
                            l.min_section_entry, [&](const uint8_t* entry) {
                              const uint64_t type = elf.number(entry + l.section_type_at, 4);
                              if (type == SECTION_NULL || type == SECTION_NO_BITS) return;
                              reach(elf.number(entry + l.section_offset_at, l.word),
                                    elf.number(entry + l.section_size_at, l.word));
                            });
    }
  }
  if (!readable) return false;
  end = furthest;
  return true;
}

bool executable_program_end(const uint8_t* bytes, uint64_t size, uint64_t& end) {
  MemoryFile file{bytes, size};
  return executable_program_end(read_memory, &file, size, end);
}
