/*
 * Reads a SPIR-V module held as words, reports its resources and semantics, and rewrites it with
 * the bindings and input locations the caller wants. read_module walks the instructions once and
 * fills a Module of maps keyed by id, which the queries and placed_spirv then look up.
 * placed_spirv makes a second walk that copies instructions into a new vector, dropping some and
 * patching others, and can hand the result to with_point_size. Semantic decorations are dropped on
 * the way, so spirv_interface has to be given the module from before placement.
 */
#include "spirv_placement.h"

#include <cstring>
#include <set>

namespace ov::detail::d3d12_platform {

namespace {

// The few SPIR-V opcodes, decorations and storage classes the layer edits.
enum Op : std::uint32_t {
    OpName = 5,
    OpExtension = 10,
    OpEntryPoint = 15,
    OpTypeFloat = 22,
    OpTypeImage = 25,
    OpTypeSampler = 26,
    OpTypeArray = 28,
    OpTypeRuntimeArray = 29,
    OpTypePointer = 32,
    OpConstant = 43,
    OpFunction = 54,
    OpVariable = 59,
    OpStore = 62,
    OpLabel = 248,
    OpDecorate = 71,
    OpDecorateId = 332,
    OpDecorateString = 5632,
    OpMemberDecorateString = 5633,
};
enum Decoration : std::uint32_t {
    Block = 2,
    BufferBlock = 3,
    BuiltIn = 11,
    Location = 30,
    Binding = 33,
    DescriptorSet = 34,
    HlslCounterBuffer = 5634,
    UserSemantic = 5635,
};
enum StorageClass : std::uint32_t { UniformConstant = 0, Input = 1, Uniform = 2, Output = 3, StorageBuffer = 12 };
// Magic, version, generator, id bound and schema; the bound, word 3, is the one with_point_size
// has to raise.
constexpr std::size_t header_words = 5;
// What glslang writes for the semantics and user types of HLSL resources.
const std::set<std::string> dropped_extensions = {"SPV_GOOGLE_hlsl_functionality1", "SPV_GOOGLE_decorate_string",
                                                  "SPV_GOOGLE_user_type"};

// SPIR-V packs a string four bytes to a word and ends it with a zero byte, so "TEXCOORD0" fills
// three words, the last holding one character and three zeros. Reading stops at `end` even if no
// zero byte turns up.
std::string literal_string(const std::vector<std::uint32_t>& words, std::size_t first, std::size_t end) {
    std::string text;
    for (std::size_t i = first; i < end; ++i) {
        char bytes[4];
        std::memcpy(bytes, &words[i], 4);
        for (const char c : bytes) {
            if (c == '\0') return text;
            text += c;
        }
    }
    return text;
}

// What one pass over the module learns.
struct Module {
    std::map<std::uint32_t, std::string> names;
    std::map<std::uint32_t, std::uint32_t> pointee;       // pointer type -> pointed-to type
    std::map<std::uint32_t, std::uint32_t> element;       // array type -> element type
    std::map<std::uint32_t, std::uint32_t> variable_type; // variable -> its pointer type
    std::map<std::uint32_t, std::uint32_t> storage;       // variable -> storage class
    std::map<std::uint32_t, std::uint32_t> locations;     // variable -> location
    std::map<std::uint32_t, std::string> semantics;       // variable -> semantic
    std::set<std::uint32_t> bound;                        // variables with a Binding decoration
    std::set<std::uint32_t> in_set;                       // variables with a DescriptorSet decoration
    std::set<std::uint32_t> buffer_blocks;                // struct types decorated BufferBlock
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> images; // image type -> (dim, sampled)
    std::set<std::uint32_t> samplers;                                        // sampler types
    // False when the words are fewer than a header or an instruction overruns the end;
    // placed_spirv turns that into its error.
    bool whole = true;
};

// An instruction's first word holds its length in the high half, counting itself, and its opcode
// in the low half: 0x00040047 is 4 words of opcode 71, OpDecorate. A length of zero would never
// advance, so it ends the walk with false, as does one reaching past the end; instructions before
// that point have already been visited.
template <typename Visit>
bool for_each_instruction(const std::vector<std::uint32_t>& words, Visit visit) {
    std::size_t at = header_words;
    while (at < words.size()) {
        const std::uint32_t count = words[at] >> 16;
        if (count == 0 || at + count > words.size()) return false;
        visit(words[at] & 0xFFFFu, at, at + count);
        at += count;
    }
    return true;
}

Module read_module(const std::vector<std::uint32_t>& words) {
    Module m;
    if (words.size() < header_words) {
        m.whole = false;
        return m;
    }
    m.whole = for_each_instruction(words, [&](std::uint32_t op, std::size_t at, std::size_t end) {
        const std::size_t n = end - at;
        // The length tests here and below keep the operand reads inside the instruction, since the
        // walk only promises its first word.
        if (op == OpName && n >= 3) m.names[words[at + 1]] = literal_string(words, at + 2, end);
        if (op == OpTypePointer && n == 4) m.pointee[words[at + 1]] = words[at + 3];
        if ((op == OpTypeArray && n == 4) || (op == OpTypeRuntimeArray && n == 3))
            m.element[words[at + 1]] = words[at + 2];
        // Unlike the type instructions, which put their own id in word 1, a variable has its type
        // there and its id in word 2.
        if (op == OpVariable && n >= 4) {
            m.variable_type[words[at + 2]] = words[at + 1];
            m.storage[words[at + 2]] = words[at + 3];
        }
        // Word 3 is the dimensionality and word 7 says whether the image is used with a sampler
        // (1) or as storage (2).
        if (op == OpTypeImage && n >= 9) m.images[words[at + 1]] = {words[at + 3], words[at + 7]};
        if (op == OpTypeSampler && n == 2) m.samplers.insert(words[at + 1]);
        if (op == OpDecorate && n >= 3) {
            const std::uint32_t target = words[at + 1];
            if (words[at + 2] == BufferBlock) m.buffer_blocks.insert(target);
            if (words[at + 2] == Location && n == 4) m.locations[target] = words[at + 3];
            if (words[at + 2] == Binding) m.bound.insert(target);
            if (words[at + 2] == DescriptorSet) m.in_set.insert(target);
        }
        if (op == OpDecorateString && n >= 4 && words[at + 2] == UserSemantic)
            m.semantics[words[at + 1]] = literal_string(words, at + 3, end);
    });
    return m;
}

bool is_resource(const Module& m, std::uint32_t variable) {
    const auto storage = m.storage.find(variable);
    return storage != m.storage.end() &&
           (storage->second == UniformConstant || storage->second == Uniform || storage->second == StorageBuffer);
}

// The type a resource variable holds, through its pointer and arrays.
std::uint32_t held_type(const Module& m, std::uint32_t variable) {
    const auto pointer = m.variable_type.find(variable);
    // Zero is not a valid SPIR-V id, so callers can look the result up without a test and simply
    // find nothing.
    if (pointer == m.variable_type.end()) return 0;
    const auto type = m.pointee.find(pointer->second);
    if (type == m.pointee.end()) return 0;
    std::uint32_t id = type->second;
    // Arrays can nest, so peeling goes on until the id is no array: a [4][2] array of textures
    // takes two steps to reach the image type.
    for (auto array = m.element.find(id); array != m.element.end(); array = m.element.find(id)) id = array->second;
    return id;
}

// The name glslang reflected a resource under: the variable's own, or for a
// block (whose variable is nameless) its type's, through arrays.
std::string resource_name(const Module& m, std::uint32_t variable) {
    const auto own = m.names.find(variable);
    if (own != m.names.end() && !own->second.empty()) return own->second;
    const auto name = m.names.find(held_type(m, variable));
    return name != m.names.end() ? name->second : std::string{};
}

// Opcodes 19 to 39 are the type declarations. The first instruction to match marks where new
// decorations can go: after the entry points and debug names, and ahead of the types, as SPIR-V's
// section order demands.
bool annotation_or_type(std::uint32_t op) {
    return op == OpDecorate || op == 72 /* OpMemberDecorate */ || op == OpDecorateId || op == OpDecorateString ||
           op == OpMemberDecorateString || (op >= 19 && op <= 39);
}

} // namespace

SpirvInterface spirv_interface(const std::vector<std::uint32_t>& spirv) {
    const Module m = read_module(spirv);
    SpirvInterface found_interface;
    for (const auto& [variable, semantic] : m.semantics) {
        const auto location = m.locations.find(variable);
        const auto storage = m.storage.find(variable);
        // A semantic on a built-in such as the position carries no Location, so it is left out of
        // the interface.
        if (location == m.locations.end() || storage == m.storage.end()) continue;
        if (storage->second == Input) found_interface.inputs[semantic] = location->second;
        if (storage->second == Output) found_interface.outputs[semantic] = location->second;
    }
    return found_interface;
}

std::map<std::string, SpirvResource> spirv_resources(const std::vector<std::uint32_t>& spirv) {
    constexpr std::uint32_t buffer_dim = 5;
    constexpr std::uint32_t storage_sampled = 2;
    const Module m = read_module(spirv);
    std::map<std::string, SpirvResource> found;
    for (const auto& [variable, storage] : m.storage) {
        if (!is_resource(m, variable)) continue;
        const std::uint32_t type = held_type(m, variable);
        // Stays a uniform buffer unless the held type or storage class says otherwise below.
        SpirvResource kind = SpirvResource::UniformBuffer;
        // A two-dimensional read-write texture has sampled 2 and becomes StorageImage; a typed
        // read-only buffer has dimension 5 and sampled 1 and becomes UniformTexelBuffer.
        if (const auto image = m.images.find(type); image != m.images.end()) {
            const bool storage_image = image->second.second == storage_sampled;
            if (image->second.first == buffer_dim)
                kind = storage_image ? SpirvResource::StorageTexelBuffer : SpirvResource::UniformTexelBuffer;
            else
                kind = storage_image ? SpirvResource::StorageImage : SpirvResource::SampledImage;
        } else if (m.samplers.count(type) != 0) {
            kind = SpirvResource::Sampler;
        } else if (storage == StorageBuffer || m.buffer_blocks.count(type) != 0) {
            // SPIR-V has two spellings of a storage buffer: the StorageBuffer class, or the older
            // Uniform class with a struct decorated BufferBlock. Both must be caught, or the older
            // one would pass for a uniform buffer.
            kind = SpirvResource::StorageBuffer;
        }
        found[resource_name(m, variable)] = kind;
    }
    return found;
}

// Adds an output of built-in PointSize to the entry point, written 1.0 at
// the start of its first block.
std::vector<std::uint32_t> with_point_size(const std::vector<std::uint32_t>& in) {
    constexpr std::uint32_t point_size_builtin = 1;
    constexpr std::uint32_t one = 0x3F800000; // 1.0f
    // Needs a whole module with its header; placed_spirv has checked that before calling.
    std::vector<std::uint32_t> out(in.begin(), in.begin() + header_words);
    // All ids in use lie below the bound, so new ones are taken from it upwards. With a bound of
    // 40 and a float type present, the pointer, constant and variable become 40, 41 and 42 and the
    // new bound is 43.
    std::uint32_t next_id = in[3];
    std::uint32_t float_type = 0, entry = 0;
    for_each_instruction(in, [&](std::uint32_t op, std::size_t at, std::size_t end) {
        // An existing 32-bit float type has to be reused because SPIR-V forbids declaring the same
        // scalar type twice; a second identical pointer type is allowed.
        if (op == OpTypeFloat && end - at == 3 && in[at + 2] == 32 && float_type == 0) float_type = in[at + 1];
        if (op == OpEntryPoint && entry == 0) entry = in[at + 2];
    });
    const bool new_float = float_type == 0;
    if (new_float) float_type = next_id++;
    const std::uint32_t pointer = next_id++, constant = next_id++, variable = next_id++;
    out[3] = next_id;
    bool declared = false, decorated = false, in_entry = false, stored = false, in_first_block = false;
    for_each_instruction(in, [&](std::uint32_t op, std::size_t at, std::size_t end) {
        if (!decorated && annotation_or_type(op)) {
            out.insert(out.end(), {(4u << 16) | OpDecorate, variable, BuiltIn, point_size_builtin});
            decorated = true;
        }
        // Just before the first function is the end of the global declarations, so a float type
        // found anywhere among them is already defined here.
        if (!declared && op == OpFunction) {
            if (new_float) out.insert(out.end(), {(3u << 16) | OpTypeFloat, float_type, 32});
            out.insert(out.end(), {(4u << 16) | OpTypePointer, pointer, Output, float_type});
            out.insert(out.end(), {(4u << 16) | OpConstant, float_type, constant, one});
            out.insert(out.end(), {(4u << 16) | OpVariable, pointer, variable, Output});
            declared = true;
        }
        // A function's variables must come first in its first block, so the store waits for the
        // first instruction that is not an OpVariable.
        if (in_first_block && !stored && op != OpVariable) {
            out.insert(out.end(), {(3u << 16) | OpStore, variable, constant});
            stored = true;
        }
        const std::size_t first = out.size();
        out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(at),
                   in.begin() + static_cast<std::ptrdiff_t>(end));
        // The interface ids are the last operands of OpEntryPoint, so the new output can be
        // appended and the length raised by one: 7 words become 8. Without this entry the output
        // would not belong to the shader's interface.
        if (op == OpEntryPoint && in[at + 2] == entry) {
            out.push_back(variable);
            out[first] = (static_cast<std::uint32_t>(end - at + 1) << 16) | OpEntryPoint;
        }
        // Set again at each function, so helpers defined ahead of the entry point do not receive
        // the store.
        if (op == OpFunction) in_entry = in[at + 2] == entry;
        // Set only after the label has been copied, which puts the store inside the block rather
        // than before it.
        if (in_entry && op == OpLabel && !stored) in_first_block = true;
    });
    return out;
}

// Returns the rewritten module, or an empty vector with `error` set when the input is cut short.
// Every resource ends up in descriptor set 0, at the binding `binding_of` gives for its reflected
// name; inputs move only where `input_locations` lists their semantic and otherwise keep their
// location.
std::vector<std::uint32_t>
placed_spirv(const std::vector<std::uint32_t>& spirv,
             const std::function<std::optional<std::uint32_t>(const std::string& name)>& binding_of,
             const SemanticLocations& input_locations, bool point_size, std::string& error) {
    const Module m = read_module(spirv);
    if (!m.whole) {
        error = "the SPIR-V is truncated";
        return {};
    }
    std::map<std::uint32_t, std::uint32_t> bindings; // resource variable -> binding
    for (const auto& [variable, storage] : m.storage) {
        if (!is_resource(m, variable)) continue;
        const std::string name = resource_name(m, variable);
        const std::optional<std::uint32_t> binding = binding_of(name);
        // The size is read before this entry is added, which keeps the fallback bindings distinct:
        // of three resources where only the second is known, the first gets
        // unused_resource_binding + 0 and the third + 2.
        bindings[variable] = binding ? *binding : unused_resource_binding + static_cast<std::uint32_t>(bindings.size());
    }
    std::map<std::uint32_t, std::uint32_t> relocated; // input variable -> location
    for (const auto& [variable, semantic] : m.semantics) {
        const auto storage = m.storage.find(variable);
        const auto wanted = input_locations.find(semantic);
        if (storage != m.storage.end() && storage->second == Input && wanted != input_locations.end())
            relocated[variable] = wanted->second;
    }

    std::vector<std::uint32_t> out(spirv.begin(), spirv.begin() + header_words);
    out.reserve(spirv.size());
    bool added = false;
    const auto add_missing_decorations = [&] {
        added = true;
        // Only what a variable lacks is added; decorations it already has are patched in place
        // during the copy, so none appears twice.
        for (const auto& [variable, binding] : bindings) {
            if (m.in_set.count(variable) == 0)
                out.insert(out.end(), {(4u << 16) | OpDecorate, variable, DescriptorSet, 0});
            if (m.bound.count(variable) == 0)
                out.insert(out.end(), {(4u << 16) | OpDecorate, variable, Binding, binding});
        }
    };
    for_each_instruction(spirv, [&](std::uint32_t op, std::size_t at, std::size_t end) {
        // These instructions belong to the extensions removed below and go with them; read_module
        // has already collected the semantics they carried.
        if (op == OpDecorateString || op == OpMemberDecorateString) return;
        if (op == OpDecorateId && end - at >= 3 && spirv[at + 2] == HlslCounterBuffer) return;
        if (op == OpExtension && dropped_extensions.count(literal_string(spirv, at + 1, end)) != 0) return;
        if (!added && annotation_or_type(op)) add_missing_decorations();
        const std::size_t first = out.size();
        out.insert(out.end(), spirv.begin() + static_cast<std::ptrdiff_t>(at),
                   spirv.begin() + static_cast<std::ptrdiff_t>(end));
        // Only a decoration with a single literal is four words long, and that literal is word 3.
        // The patch goes to the copy in `out`, found through `first`, because dropped and added
        // instructions make its offsets differ from those in `spirv`.
        if (op != OpDecorate || end - at != 4) return;
        const std::uint32_t target = spirv[at + 1];
        const std::uint32_t decoration = spirv[at + 2];
        if (const auto b = bindings.find(target); b != bindings.end()) {
            if (decoration == DescriptorSet) out[first + 3] = 0;
            if (decoration == Binding) out[first + 3] = b->second;
        }
        if (const auto l = relocated.find(target); l != relocated.end() && decoration == Location)
            out[first + 3] = l->second;
    });
    // Runs last, on the finished copy, so the ids it takes cannot clash with anything placed
    // above.
    return point_size ? with_point_size(out) : out;
}

} // namespace ov::detail::d3d12_platform
