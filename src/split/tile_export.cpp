#include "split/tile_export.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <exception>
#include <future>
#include <memory>

#include "imaging/image_io.h"
#include "imaging/tile_writer.h"
#include "support/error.h"
#include "support/files.h"
#include "support/home_page.h"
#include "support/message_pump.h"
#include "support/path_text.h"
#include "support/worker_pool.h"

namespace sliceva {

std::string TileBaseName(const std::string& sourcePath) { return FileNameOf(sourcePath, false); }

std::string TileExtension(const SplitOptions& options, const std::string& sourcePath) {
    if (options.formatIndex >= 1 && options.formatIndex <= int(std::size(kOutputFormats)))
        return std::string(".") + kOutputFormats[options.formatIndex - 1];
    return FileExtOf(sourcePath, true);
}

std::string TileName(const SplitOptions& options, const std::string& base, const std::string& ext,
                     int row, int column) {
    return base + "_" + PadFront(std::to_string(row), options.mode.rows.size(), '0') + "_" +
           PadFront(std::to_string(column), options.mode.columns.size(), '0') + ext;
}

std::string PercentEncode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
            u == '.' || u == '_' || u == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[u >> 4];
            encoded += kHex[u & 15];
        }
    }
    return encoded;
}

std::string EscapeHtml(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

namespace {

// One tile on its way to disk. The main thread retires tiles in the order they were cut,
// so the file list keeps the written order whatever the workers' timing.
struct TileJob {
    std::string path;
    std::future<void> done;
};

class TileWriterQueue {
public:
    TileWriterQueue(unsigned threads, std::vector<std::string>* fileList)
        : fileList_(fileList), window_(threads * 2) {
        if (threads > 1) pool_ = std::make_unique<WorkerPool>(threads);
    }

    // Writes (or queues) one tile. Returns false once a tile has failed.
    bool add(Bitmap tile, std::string path, const IOParams& record) {
        if (!pool_) {
            try {
                WriteTileImage(tile, path, record);
            } catch (...) {
                error_ = std::current_exception();
                return false;
            }
            if (fileList_) fileList_->push_back(std::move(path));
            return true;
        }
        auto task = std::make_shared<std::packaged_task<void()>>(
            [tile = std::move(tile), path, &record] { WriteTileImage(tile, path, record); });
        jobs_.push_back({std::move(path), task->get_future()});
        pool_->submit([task] { (*task)(); });
        while (jobs_.size() >= window_ && !error_) retireFront();
        return !error_;
    }

    // Waits for every queued tile; raises the first failure in tile order.
    void finish() {
        while (!jobs_.empty()) retireFront();
        if (error_) std::rethrow_exception(error_);
    }

    ~TileWriterQueue() {
        for (TileJob& job : jobs_) job.done.wait();
    }

private:
    void retireFront() {
        TileJob job = std::move(jobs_.front());
        jobs_.pop_front();
        // Keep the window responsive while a slow tile finishes.
        while (job.done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            ProcessMessages();
        try {
            job.done.get();
            if (fileList_) fileList_->push_back(std::move(job.path));
        } catch (...) {
            if (!error_) error_ = std::current_exception();
        }
    }

    std::vector<std::string>* fileList_;
    size_t window_;
    std::unique_ptr<WorkerPool> pool_;
    std::deque<TileJob> jobs_;
    std::exception_ptr error_;
};

void WritePage(const std::string& path, const std::vector<std::string>& lines) {
    MakeFileDir(path);
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    PendingFile out(path);
    std::fwrite(text.data(), 1, text.size(), out.stream());
    out.Commit();
}

}  // namespace

void SplitImageToFiles(const SplitOptions& options, const std::string& sourcePath,
                       const std::string& outputDir, int progressMode, ProgressSink& progress,
                       std::vector<std::string>* fileList, TileGrid& grid) {
    const std::string base = TileBaseName(sourcePath);
    const std::string ext = TileExtension(options, sourcePath);
    if (fileList) fileList->clear();

    std::vector<std::string> lines = {
        "<html>", "<head>",
        std::string("  <title>Generated with 砚川图像图片分割器 (") + kHomePageUrl + ")</title>",
        "</head>", "<body>"};

    Bitmap source;
    IOParams record;
    if (!LoadImage(sourcePath, source, record)) throw Error("图像加载失败!" + sourcePath);
    const int width = source.width(), height = source.height();
    ComputeGrid(options.mode, width, height, sourcePath, grid);
    // The size the tiles cover: an even split drops the remainder pixels, and a table
    // declaring more would make the browser stretch a row or column.
    const int64_t coveredWidth = std::min<int64_t>(width, int64_t{grid.ColumnCount} * grid.TileWidth);
    const int64_t coveredHeight = std::min<int64_t>(height, int64_t{grid.RowCount} * grid.TileHeight);
    lines.push_back("  <table cellspacing=0 cellpadding=0 border=0 width=" + std::to_string(coveredWidth) +
                    " height=" + std::to_string(coveredHeight) + ">");

    const int64_t tileCount = int64_t{grid.ColumnCount} * grid.RowCount;
    if (progressMode == kOwnProgressWindow && tileCount >= 1)
        progress.ProgressOpen("正在处理,请稍等......", double(tileCount), false, false);
    else if (progressMode == kCallersSecondaryBar)
        progress.ProgressSub(0, double(tileCount));

    // The prefix is the user's own address text; the tile name becomes a URL path segment.
    const std::string prefix = EscapeHtml(Trim(options.addressPrefix));
    {
        ProgressCloser closer(progress, progressMode == kOwnProgressWindow);
        TileWriterQueue writer(WorkerPool::Resolve(options.threads), fileList);
        int64_t counter = 0;
        bool failed = false;
        for (int r = 1; r <= grid.RowCount && !failed; ++r) {
            ProcessMessages();
            lines.push_back("    <tr>");
            for (int c = 1; c <= grid.ColumnCount; ++c) {
                if (progressMode == kOwnProgressWindow) progress.ProgressMain(-1, -1);
                ++counter;
                if (progressMode == kCallersSecondaryBar) progress.ProgressSub(double(counter), -1);
                ProcessMessages();

                const std::string name = TileName(options, base, ext, r, c);
                const int left = (c - 1) * grid.TileWidth;
                const int top = (r - 1) * grid.TileHeight;
                const int w = std::min(grid.TileWidth, width - left);
                const int h = std::min(grid.TileHeight, height - top);
                Bitmap tile = source.crop(left, top, w, h);
                tile.removeAlpha();
                if (!writer.add(std::move(tile), outputDir + name, record)) {
                    failed = true;
                    break;
                }
                lines.push_back("      <td><img src=\"" + prefix + PercentEncode(name) + "\" width=" + std::to_string(w) +
                                " height=" + std::to_string(h) + "></td>");
            }
            lines.push_back("    </tr>");
        }
        writer.finish();
    }
    lines.insert(lines.end(), {"  </table>", "</body>", "</html>"});
    if (options.writeHtml) WritePage(outputDir + base + ".htm", lines);
}

}  // namespace sliceva
