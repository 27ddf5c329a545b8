/*
 * Holds a fixed table of nine expert roles and serves it as a whole, by id, or as candidate items.
 * To guess a role, it lower-cases the input, walks the keyword groups in order, stops at the first
 * hit and takes the label from the role table; the id strings are the only link between groups and
 * table. Neither table changes once built, so the views and pointers handed out stay valid for the
 * whole run. A separate helper turns a shortcut string into the key names of the current desktop.
 */
#include "prompt/expert_roles.hpp"

#include "platform/desktop_names.hpp"
#include "prompt/unicode_text.hpp"

namespace kivo::magic_optimizer {

using namespace kivo::prompt_text;

namespace {

// Each row gives id, Chinese and English label, Chinese and English title, then the Chinese
// specification. The count 9 is also part of the return type of builtin_roles, so a new row means
// changing it there too. The "general_structurer" row has to stay: it is the fallback of the
// keyword guess.
constexpr std::array<BuiltinRoleDef, 9> kRoles = {{
    {"software_architect", "架构编程", "Software Architect", "首席软件架构师与全栈工程专家",
     "Principal Software Architect & Full-Stack Engineer",
     "赋予目标 AI 超过 15 年大型分布式系统与生产级工程经验。重构后的提示词必须要求：先厘清模块边界与接口契约，保证类型安全，"
     "显式处理并发、异常与边界情况，说明时间与空间复杂度及可维护性取舍，并交付可直接运行的工业级代码，严禁玩具式伪代码。"},
    {"product_manager", "产品需求", "Product Strategist", "资深产品总监与交互体验专家", "VP of Product & UX Strategy Lead",
     "赋予目标 AI 顶级的产品规划与用户体验洞察。重构后的提示词必须要求：明确目标用户与核心痛点，阐明核心业务价值，梳理主用户"
     "流程与异常状态，并给出可量化的验收标准。"},
    {"research_analyst", "深度研究", "Research Analyst", "首席行业研究与战略分析顾问", "Chief Research & Strategy Consultant",
     "赋予目标 AI 第一性原理拆解与多视角交叉验证能力。重构后的提示词必须要求：区分事实与假设，建立结构化的对比框架，列出风险"
     "与反例，并给出有推理依据的结论。"},
    {"official_document", "公文撰写", "Official Doc", "资深政务与企事业公文主笔及规范审校专家",
     "Senior Official & Executive Document Drafting Specialist",
     "赋予目标 AI 党政机关与企事业单位公文的起草规范（对标 GB/T 9704）。重构后的提示词必须要求：明确文种与行文方向（上行的请示、"
     "报告，平行的函，下行的通知、通报、批复，以及纪要、工作总结、讲话稿），写明主送与抄送机关，坚持一文一事，层级序号严格"
     "规范，用语庄重准确；文号、日期、数据等未知信息一律用【】占位，严禁编造。"},
    {"copywriting_strategist", "爆款文案", "Copywriting Director", "资深品牌创意总监与金牌内容主编",
     "Creative Brand Director & Lead Copywriter",
     "赋予目标 AI 受众共情、叙事节奏与转化洞察能力。重构后的提示词必须要求：刻画受众画像，设计情绪钩子，确定语气调性，按递进"
     "结构组织卖点，杜绝空洞的机器腔套话。"},
    {"image_generator", "AI 生图", "AI Image", "资深 AI 绘图提示词架构师与商业摄影指导",
     "Principal AI Image Prompt Architect & Photography Director",
     "直出生图模式：不输出任何对话式标题，也不以“你是一名……”设定人设开场。面向 Midjourney、Flux、SDXL、ComfyUI 等引擎，输出"
     "一段高密度提示词，依次串联主体与神态、服饰与材质细节、环境与景深层次、景别、机位、焦段与光圈（如 85mm, f/1.8）、主光与"
     "辅光及色温、渲染质感；--ar、--v、--s 等参数后缀原样保留；附上 Negative Prompt；中文输入需同时给出中文版本与 "
     "\"Prompt (EN):\" 英文版本。"},
    {"video_generator", "AI 生视频", "AI Video", "首席 AI 视频生成导演与动态运镜提示词专家",
     "Chief AI Video Generation Director & Cinematography Prompt Specialist",
     "直出生视频模式：不输出对话式标题，也不以人设开场。面向 Sora、Runway、可灵 Kling、Veo 等引擎，依次写出带身份锚点的开场"
     "建立镜头、按时间顺序推进的物理动作节拍、明确的运镜（推、拉、摇、移、跟、环绕、手持）、动态的环境光与流体变化，以及防止"
     "形变与闪烁的 Negative Prompt 约束；保留画幅比例、帧率与时长参数；中英双语要求同生图。"},
    {"visual_director", "视觉设计", "Visual Art Director", "资深艺术指导与品牌视觉设计专家",
     "Senior Art Director & Brand Visual Design Specialist",
     "赋予目标 AI 品牌视觉规范、版式网格、字体与色彩体系的专业能力。重构后的提示词必须要求：明确品牌调性、视觉层级、版式结构、"
     "配色规则，以及 UI 或印刷物料的交付标准。"},
    {"general_structurer", "通用结构化", "Prompt Architect", "资深领域顾问与结构化提示词专家",
     "Senior Domain Consultant & Prompt Architect",
     "根据任务真实所属的领域，为目标 AI 选定最贴切的资深专家身份，把松散的口语化需求重构为目标清晰、步骤明确、边界完整、输出"
     "格式确定的结构化提示词，并补齐该领域公认的专业标准与质量要求。"},
}};

struct KeywordGroup {
  std::string_view role_id;
  std::vector<std::string_view> keywords;
};

// Group order is priority. "即梦视频" (video) contains "即梦" (image), and "工作报告" (official document)
// contains "报告" (research), so the more specific group has to come first. Keywords must be lower
// case, as they are compared with lowered input, and they match anywhere, even inside a longer
// word, so a short new one can claim unrelated text. The trailing space in "--ar " keeps it from
// matching a longer flag such as "--argument". The list is built once, on the first call.
const std::vector<KeywordGroup>& keyword_groups() {
  static const std::vector<KeywordGroup> groups = {
      {"software_architect",
       {"rust", "react", "typescript", "python", "golang", "three.js", "webgl", "shader", "unity", "unreal",
        "ue5", "godot", "bug", "代码", "代碼", "报错", "報錯", "排查", "编译", "編譯", "函数", "函數", "接口",
        "数据库", "數據庫", "架构", "架構", "重构", "重構", "算法", "性能", "内存", "线程", "渲染器", "卡顿", "api",
        "sql", "css"}},
      {"official_document",
       {"公文", "红头文件", "紅頭文件", "请示", "請示", "批复", "批覆", "函复", "公函", "通知", "通报", "通報",
        "会议纪要", "會議紀要", "述职", "述職", "工作报告", "工作報告", "工作总结", "工作總結", "整改方案", "实施方案",
        "實施方案", "领导讲话", "領導講話", "发言稿", "發言稿", "情况说明", "情況說明", "memorandum",
        "official document"}},
      {"video_generator",
       {"sora", "runway", "kling", "veo", "pika", "luma", "seedance", "hailuo", "vidu", "wan2", "t2v", "i2v",
        "text-to-video", "image-to-video", "storyboard", "cinematography", "dolly zoom", "tracking shot",
        "camera pan", "push-in", "pull-out", "time-lapse", "slow motion", "生视频", "生視頻", "文生视频", "文生視頻",
        "图生视频", "圖生視頻", "视频生成", "視頻生成", "ai视频", "ai視頻", "可灵", "可靈", "即梦视频", "即夢視頻",
        "海螺", "万相", "萬相", "运镜", "運鏡", "分镜", "分鏡", "推拉摇移", "一镜到底", "一鏡到底", "首尾帧", "首尾幀",
        "镜头推进", "鏡頭推進", "缓慢推进", "緩慢推進", "镜头拉远", "鏡頭拉遠", "跟拍", "环绕镜头", "環繞鏡頭", "航拍",
        "延时摄影", "延時攝影", "手持镜头", "手持鏡頭", "希区柯克变焦", "希區柯克變焦", "焦点转移", "焦點轉移", "慢镜头",
        "慢鏡頭", "慢动作", "慢動作"}},
      {"image_generator",
       {"midjourney", "flux", "sdxl", "stable diffusion", "comfyui", "lora", "controlnet", "text-to-image",
        "txt2img", "img2img", "--ar ", "--niji", "--stylize", "--sref", "--cref", "negative prompt", "bokeh",
        "volumetric lighting", "photorealistic", "octane render", "85mm", "50mm", "35mm", "f/1.4", "f/1.8",
        "f/2.8", "生图", "生圖", "文生图", "文生圖", "图生图", "圖生圖", "ai绘画", "ai繪畫", "ai画图", "ai畫圖", "即梦",
        "即夢", "绘图", "繪圖", "画一张", "畫一張", "出图", "出圖", "立绘", "立繪", "插画", "插畫", "概念图", "概念圖",
        "写真", "寫真", "原画", "原畫", "壁纸", "壁紙", "半身像", "全身像", "肖像", "特写", "特寫", "微距", "景深",
        "逆光", "丁达尔", "丁達爾", "伦勃朗光", "倫勃朗光", "体积光", "體積光", "赛博朋克", "賽博朋克", "水墨", "厚涂",
        "厚塗", "胶片感", "膠片感"}},
      {"product_manager", {"prd", "需求", "交互", "产品", "產品", "用户路径", "原型", "功能设计", "痛点", "埋点"}},
      {"copywriting_strategist",
       {"小红书", "小紅書", "公众号", "公眾號", "标题", "標題", "文案", "口播", "推文", "营销", "營銷", "卖点", "賣點"}},
      {"visual_director",
       {"figma", "logo", "海报", "海報", "视觉设计", "視覺設計", "平面设计", "平面設計", "排版", "配色", "图标", "圖標"}},
      {"research_analyst",
       {"调研", "調研", "对比", "對比", "分析", "报告", "可行性", "竞品", "競品", "趋势", "趨勢", "评估", "評估"}},
  };
  return groups;
}

}  // namespace

const std::array<BuiltinRoleDef, 9>& builtin_roles() { return kRoles; }

// Compares ids exactly and returns null for an unknown one. The pointer leads into the static
// table, so the caller must not free it.
const BuiltinRoleDef* find_builtin_role(std::string_view id) {
  for (const auto& role : kRoles)
    if (role.id == id) return &role;
  return nullptr;
}

// Only the title follows the language; the specification exists in Chinese alone and is used for
// both. The item gets its own copies of the strings.
prompt_engine::CandidateRoleItem candidate_from_role(const BuiltinRoleDef& role, bool english) {
  return {std::string(role.id), std::string(english ? role.title_en : role.title_zh), std::string(role.spec_zh)};
}

std::vector<prompt_engine::CandidateRoleItem> builtin_candidates(bool english) {
  std::vector<prompt_engine::CandidateRoleItem> out;
  out.reserve(kRoles.size());
  for (const auto& role : kRoles) out.push_back(candidate_from_role(role, english));
  return out;
}

// The first group with a hit wins, however many keywords a later one would match. "画一张海报" holds
// "画一张" (image) and "海报" (visual design); the image group comes earlier, so the result is
// "image_generator". Input without any keyword gets "general_structurer".
SmartRolePreview infer_smart_role_preview(std::string_view input, bool english) {
  const std::string lower = to_lower(input);
  std::string_view id = "general_structurer";
  for (const auto& group : keyword_groups()) {
    bool hit = false;
    for (auto keyword : group.keywords)
      if (contains(lower, keyword)) {
        hit = true;
        break;
      }
    if (hit) {
      id = group.role_id;
      break;
    }
  }
  // Dereferenced without a null check, so every group's `role_id` and the fallback id must name a
  // row of the role table.
  const BuiltinRoleDef* role = find_builtin_role(id);
  return {role->id, english ? role->label_en : role->label_zh};
}

// Splits at "+", trims each part and joins the display names with the desktop's joiner. "ctrl +
// shift+k" becomes the primary key's name, "Shift" and "K"; a part that is no known modifier or
// "space" is shown in upper case.
std::string format_shortcut_display(std::string_view shortcut) {
  const auto& names = platform::kDesktopNames;
  std::string label;
  std::size_t start = 0;
  // For "alt+e" the parts start at 0 and 4; the missing third "+" is clamped to the length 5,
  // `start` becomes 6 and the loop ends. `start` may equal the length after a trailing "+", which
  // yields one empty part.
  while (start <= shortcut.size()) {
    const std::size_t plus = std::min(shortcut.find('+', start), shortcut.size());
    const std::string_view part = trim(shortcut.substr(start, plus - start));
    start = plus + 1;
    // `start` has already moved on, so skipping here cannot loop forever. Skipping empty parts
    // also keeps "ctrl++k" from getting two joiners in a row.
    if (part.empty()) continue;
    if (!label.empty()) label += names.joiner;
    // The keys the accelerator registers on this desktop (see parse_accelerator).
    const std::string key = ascii_lower(part);
    if (key == "alt" || key == "option")
      label += names.alt_key;
    else if (key == "cmdorctrl" || key == "commandorcontrol" || key == "ctrl" || key == "control")
      label += names.primary_key;
    else if (key == "cmd" || key == "meta" || key == "super" || key == "command")
      label += names.super_key;
    else if (key == "shift")
      label += "Shift";
    else if (key == "space")
      label += "Space";
    else
      label += ascii_upper(part);
  }
  // A shortcut that is empty or holds only blanks and "+" shows as the Alt key's name with "E".
  return label.empty() ? std::string(names.alt_key) + std::string(names.joiner) + "E" : label;
}

}  // namespace kivo::magic_optimizer
