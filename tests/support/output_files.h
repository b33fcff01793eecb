// The 15 output files of a run, stage by stage, each with the stage that
// writes it.
#ifndef QUORNAVEL_TESTS_SUPPORT_OUTPUT_FILES_H_
#define QUORNAVEL_TESTS_SUPPORT_OUTPUT_FILES_H_

namespace quornavel::test {

enum class Stage { kGrid = 1, kMainSpectrum, kSpines, kSummary };

struct OutputFileName {
  const char* name;
  Stage stage;
};

inline constexpr OutputFileName kOutputFiles[] = {
    {"Floquet_Real_Wavenumber.dat", Stage::kGrid},
    {"Grid_Main_Real.dat", Stage::kGrid},
    {"Grid_Main_Imag.dat", Stage::kGrid},
    {"Grid_Main_Modulus.dat", Stage::kGrid},
    {"Main_Sp_Zeros.dat", Stage::kMainSpectrum},
    {"Main_Sp_Zeros_graf.dat", Stage::kMainSpectrum},
    {"Main_Sp_Zeros_graf_four.dat", Stage::kMainSpectrum},
    {"Main_Sp_Zeros_graf_four2.dat", Stage::kMainSpectrum},
    {"Imag_Spine_Coordinates.dat", Stage::kSpines},
    {"Real_Spine_Coordinates.dat", Stage::kSpines},
    {"Spine_Coordinates.dat", Stage::kSpines},
    {"Spine_Coordinates_graf.dat", Stage::kSpines},
    {"Spine_Coordinates_graf_four.dat", Stage::kSpines},
    {"Spine_Coordinates_graf_four2.dat", Stage::kSpines},
    {"spectrum.dat", Stage::kSummary},
};

}  // namespace quornavel::test

#endif  // QUORNAVEL_TESTS_SUPPORT_OUTPUT_FILES_H_
