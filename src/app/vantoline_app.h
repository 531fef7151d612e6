// The program's one main window. Its state lives in plain fields; its methods are the
// handlers of its controls. The class is implemented across several files, one per
// concern: vantoline_app.cpp (construction, icon), vantoline_app_layout.cpp (widget
// tree), vantoline_app_queue.cpp (queue and ingest), vantoline_app_framing.cpp
// (framing controls), vantoline_app_preview.cpp (live preview) and
// vantoline_app_export.cpp (export launch, progress and closing).
#pragma once

#include <QMainWindow>
#include <QPixmap>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vips/vips8>

#include "app/export_channel.h"
#include "app/preview_proxy.h"
#include "app/queue_icons.h"
#include "core/presets.h"

class AppDialog;
class QButtonGroup;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class QVBoxLayout;
class QWidget;
class PreviewStage;

class VantolineApp : public QMainWindow {
    Q_OBJECT

  public:
    // Builds the whole window (not shown) and starts the 80 ms poll timer.
    VantolineApp();
    ~VantolineApp() override;

    // ---- window state ----
    std::vector<vantoline_core::ArtworkItem> artworks;
    std::optional<int> selected_index;
    std::string active_ratio_key;
    std::string matte_color;
    std::map<std::filesystem::path, vips::VImage> _proxy_cache;
    QueueIcons _queue_icons;           // the queue rows' icons, by what they show
    ProxyReadAhead _proxy_read_ahead;  // proxies of the rows next to the selected one
    std::shared_ptr<ExportQueue> _export_queue;
    std::shared_ptr<CancelFlag> _cancel_flag;
    bool _exporting = false;
    bool _syncing_controls = false;
    QTimer* _poll_timer = nullptr;
    bool _polling = false;  // a poll tick is under way (its dialogs run nested loops)
    AppDialog* _close_question = nullptr;  // the open "Cancel export and exit?" question

    // ---- widgets: header and footer ----
    QLabel* status_label = nullptr;
    QProgressBar* progress = nullptr;

    // ---- widgets: artwork queue card ----
    QListWidget* queue_list = nullptr;
    QLineEdit* title_input = nullptr;
    QButtonGroup* orient_group = nullptr;
    std::map<std::string, QPushButton*> orient_buttons;

    // ---- widgets: framing preview card ----
    QLabel* dpi_badge = nullptr;
    QButtonGroup* ratio_tab_group = nullptr;
    std::map<std::string, QPushButton*> ratio_tab_buttons;
    PreviewStage* preview_stage = nullptr;
    QLabel* preview_info = nullptr;
    QButtonGroup* framing_group = nullptr;
    QPushButton* crop_mode_btn = nullptr;
    QPushButton* matte_mode_btn = nullptr;
    QWidget* crop_bar = nullptr;
    QSlider* slider_x = nullptr;
    QSlider* slider_y = nullptr;
    QWidget* matte_bar = nullptr;
    QSlider* matte_slider = nullptr;
    QLabel* matte_pct_val = nullptr;

    // ---- widgets: export settings card ----
    std::map<std::string, QCheckBox*> ratio_checks;
    QComboBox* scale_combo = nullptr;
    QButtonGroup* fmt_group = nullptr;
    QPushButton* fmt_jpg_btn = nullptr;
    QPushButton* fmt_png_btn = nullptr;
    QSlider* quality_slider = nullptr;
    QLabel* quality_val = nullptr;
    QCheckBox* zip_check = nullptr;
    QCheckBox* loose_check = nullptr;
    QCheckBox* guide_check = nullptr;
    QCheckBox* listing_check = nullptr;
    QLineEdit* shop_input = nullptr;
    QLineEdit* output_input = nullptr;
    QPushButton* export_btn = nullptr;
    QPushButton* cancel_btn = nullptr;

    // ---- construction (vantoline_app.cpp) ----
    void _apply_app_icon();
    // The same with an explicit resource folder: its assets/app_icon.ico, else
    // assets/app_icon.png, regular files only; neither leaves the icon as it was.
    void _apply_app_icon(const std::filesystem::path& resource_root);

    // ---- layout (vantoline_app_layout.cpp) ----
    void _build_ui();
    std::pair<QFrame*, QVBoxLayout*> _make_card(std::optional<int> width = std::nullopt);
    static QFrame* _divider();
    QFrame* _build_left_card();
    QFrame* _build_center_card();
    QFrame* _build_right_card();
    // Raises the window's minimum size above 1080 x 720 where the built rows need more
    // room (fixed card widths, the stage's minimum, captions in the current fonts), so
    // that at its minimum nothing is cut or pushed out of its card.
    void _fit_minimum_size();

    // ---- queue and ingest (vantoline_app_queue.cpp) ----
    void add_images();
    void add_folder();
    void load_demo_sample();
    void _ingest_paths(const std::vector<std::filesystem::path>& paths);
    void remove_selected();
    void _reload_queue(std::optional<int> select_idx = std::nullopt);

    // ---- framing controls (vantoline_app_framing.cpp) ----
    // The selected artwork, or nullptr.
    vantoline_core::ArtworkItem* _current_item();
    // The scale key of the combo's current entry; "medium" when it carries none.
    std::string _current_scale_key() const;
    void _on_scale_changed();
    void _select_ratio_tab(const std::string& ratio_key);
    void _on_select_artwork(int row);
    void _apply_item_meta();
    void _set_orientation(const std::string& orientation);
    void _set_framing_mode(const std::string& mode);
    void _on_framing_controls_changed();
    void _on_stage_pan(double dx, double dy);
    void _reset_center();
    void _set_matte_color(const std::string& hex_code);
    void _pick_matte_color();
    void _apply_framing_to_all();

    // ---- live preview (vantoline_app_preview.cpp) ----
    // The cached reduced copy of the file at `path`; throws on a read error.
    vips::VImage _load_preview_proxy(const std::filesystem::path& path);
    // Starts reading, in the background, the proxies of the rows next to the selected
    // one that are not cached, and forgets any other read ahead.
    void _read_ahead_neighbour_proxies();
    void _refresh_preview();

    // ---- export (vantoline_app_export.cpp) ----
    void _select_all_ratios();
    void _select_one_ratio();
    void _browse_output();
    void start_export();
    void _launch_export_worker(std::vector<vantoline_core::ArtworkItem> artworks_snapshot,
                               vantoline_core::ExportOptions options);
    void _cancel_export();
    void _poll_export();
    void _finish_export();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The default output folder: the home folder / "Documents" / "Vantoline Exports", as a
// native path text. Nothing is created.
std::filesystem::path default_output_folder();

// The header's logo: resource_root / "assets" / "app_icon.png" scaled to fit 32 x 32
// (aspect kept, smooth), or a null pixmap when that is no regular file or no readable
// image.
QPixmap _header_logo(const std::filesystem::path& resource_root);
