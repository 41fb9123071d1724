import * as Menu from "@radix-ui/react-dropdown-menu";
import { ChevronRight, Menu as MenuIcon } from "lucide-react";
import { useRef } from "react";
import { useTranslation } from "react-i18next";
import { buildAppMenu, performMenuItem } from "@/lib/menu";
import type { MenuItem } from "@/lib/ipc/plugins";

const itemClass =
  "flex cursor-default select-none items-center justify-between gap-6 rounded-sm px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-accent data-[highlighted]:text-accent-foreground";

function shortcut(accelerator?: string) {
  if (!accelerator) return null;
  return <span className="text-xs text-muted-foreground">{accelerator.replace("CmdOrCtrl", "Ctrl")}</span>;
}

function Items({ items, onSelect }: { items: MenuItem[]; onSelect: (id: string) => void }) {
  return (
    <>
      {items.map((item, i) => {
        // Hiding other applications and showing them again are macOS notions.
        if (item.id === "hide-others" || item.id === "show-all") return null;
        if (item.separator && (i === 0 || items[i - 1].separator)) return null;
        if (item.separator) return <Menu.Separator key={item.id} className="my-1 h-px bg-border" />;
        if (item.items) {
          return (
            <Menu.Sub key={item.id}>
              <Menu.SubTrigger className={itemClass}>
                {item.label}
                <ChevronRight className="h-4 w-4 rtl:rotate-180" aria-hidden="true" />
              </Menu.SubTrigger>
              <Menu.Portal>
                <Menu.SubContent className="z-[70] min-w-52 rounded-md border bg-popover p-1 text-popover-foreground shadow-md">
                  <Items items={item.items} onSelect={onSelect} />
                </Menu.SubContent>
              </Menu.Portal>
            </Menu.Sub>
          );
        }
        return (
          <Menu.Item key={item.id} className={itemClass} onSelect={() => onSelect(item.id)}>
            {item.label}
            {shortcut(item.accelerator)}
          </Menu.Item>
        );
      })}
    </>
  );
}

/**
 * The application menu inside the title bar. On Linux the window has no title bar of its own and
 * no global menu to put it in, so the menu opens from here instead of taking a strip above the page.
 * Its keyboard shortcuts stay the shell's.
 */
export function AppMenuButton() {
  const { t } = useTranslation();
  // Editing items act on what had the focus before the menu took it.
  const before = useRef<Element | null>(null);
  const items = buildAppMenu(t).filter((m) => m.items && m.items.length > 0);
  const label = t("titlebar.menu");
  return (
    <Menu.Root
      // Not modal: a menu does not hide the rest of the page from assistive technology.
      modal={false}
      onOpenChange={(open) => {
        if (open) before.current = document.activeElement;
      }}
    >
      <Menu.Trigger
        className="inline-flex h-7 w-7 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground"
        title={label}
        aria-label={label}
        data-testid="app-menu"
      >
        <MenuIcon className="h-4 w-4" aria-hidden="true" />
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content align="start" sideOffset={4} className="z-[70] min-w-44 rounded-md border bg-popover p-1 text-popover-foreground shadow-md">
          <Items items={items} onSelect={(id) => performMenuItem(id, before.current)} />
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
